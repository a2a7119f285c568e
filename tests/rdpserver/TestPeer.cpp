/*
 * Serves one RDP client connection for the test server. Serve gives the peer a larger context
 * whose creation also opens a virtual-channel manager, then applies TLS-only settings from
 * ServerOptions and hooks the connection callbacks. It then pumps the peer's and the channel
 * manager's event handles until the client leaves, a step fails or the shared stopping flag is
 * set. The Activate callback marks the context, and the loop uses that mark to check once for the
 * sound channel and, if a pitch was given, start a ToneSender on the same channel manager. Each
 * step is reported to stdout as one line.
 */
#include "TestPeer.h"

#include "ToneSender.h"

#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <cstdio>
#include <memory>

namespace testserver {

namespace {

// Per-connection state: the channel manager opened in ContextNew and closed in ContextFree, and
// the activated flag that Activate sets and the loop in Serve reads to decide when to look at the
// sound channel.
struct PeerContext
{
    rdpContext base; // first: FreeRDP allocates ContextSize and casts
    HANDLE channels;
    bool activated;
};

// Flushes after every line so a test reading the pipe sees each step at once, not when the buffer
// fills or the process ends.
void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Returning false when the channel manager could not be opened makes context creation fail, which
// Serve reports as "peer-failed context".
BOOL ContextNew(freerdp_peer*, rdpContext* context)
{
    auto* c = reinterpret_cast<PeerContext*>(context);
    // The rdpContext pointer is passed in place of a server name, which is how FreeRDP's WTS layer
    // binds the manager to this peer.
    c->channels = WTSOpenServerA(reinterpret_cast<LPSTR>(context));
    c->activated = false;
    return c->channels != nullptr;
}

// Clears the handle after closing it, so a second call finds nothing to close.
void ContextFree(freerdp_peer*, rdpContext* context)
{
    auto* c = reinterpret_cast<PeerContext*>(context);
    if (c && c->channels) {
        WTSCloseServer(c->channels);
        c->channels = nullptr;
    }
}

BOOL PostConnect(freerdp_peer*)
{
    Say("connected");
    return TRUE;
}

BOOL Activate(freerdp_peer* peer)
{
    reinterpret_cast<PeerContext*>(peer->context)->activated = true;
    Say("activated");
    return TRUE;
}

// Accepts any account and password.
BOOL Logon(freerdp_peer*, SEC_WINNT_AUTH_IDENTITY*, BOOL)
{
    return TRUE;
}

// TLS is the only security layer left on, with standard RDP security and NLA off; the && chain
// stops at the first setter that fails and returns false.
bool Configure(rdpSettings* s, const ServerOptions& options)
{
    return freerdp_settings_set_string(s, FreeRDP_CertificateFile,
                                       options.certificateFile.toUtf8().constData()) &&
           freerdp_settings_set_string(s, FreeRDP_PrivateKeyFile, options.keyFile.toUtf8().constData()) &&
           freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE) &&
           freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE) &&
           freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, FALSE) &&
           freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 32) &&
           freerdp_settings_set_bool(s, FreeRDP_RefreshRect, TRUE) &&
           freerdp_settings_set_bool(s, FreeRDP_SuppressOutput, TRUE);
}

} // namespace

TestPeer::TestPeer(freerdp_peer* peer, const ServerOptions& options, const std::atomic<bool>& stopping)
    : m_peer(peer), m_options(options), m_stopping(stopping)
{}

// The peer passed to the constructor is owned here: its context is freed first, then the peer,
// even when Serve returned early.
TestPeer::~TestPeer()
{
    freerdp_peer_context_free(m_peer);
    freerdp_peer_free(m_peer);
}

// Order matters: ContextSize and the context callbacks must be set before the context is created,
// settings exist only once it is, and the connection callbacks must be in place before Initialize
// starts the handshake.
void TestPeer::Serve()
{
    m_peer->ContextSize = sizeof(PeerContext);
    m_peer->ContextNew = &ContextNew;
    m_peer->ContextFree = &ContextFree;
    if (!freerdp_peer_context_new(m_peer)) {
        Say("peer-failed context");
        return;
    }
    auto* context = reinterpret_cast<PeerContext*>(m_peer->context);
    if (!Configure(m_peer->settings, m_options)) {
        Say("peer-failed settings");
        return;
    }
    m_peer->PostConnect = &PostConnect;
    m_peer->Activate = &Activate;
    m_peer->Logon = &Logon;
    if (!m_peer->Initialize(m_peer)) {
        Say("peer-failed initialize");
        return;
    }

    std::unique_ptr<ToneSender> tone;
    bool channelsLooked = false;
    while (!m_stopping) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        // One slot is kept back for the channel manager's handle added just below.
        DWORD count = m_peer->GetEventHandles(m_peer, handles, MAXIMUM_WAIT_OBJECTS - 1);
        if (count == 0) {
            break;
        }
        handles[count++] = WTSVirtualChannelManagerGetEventHandle(context->channels);
        // The time-out only lets the loop notice `m_stopping`.
        if (WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED) {
            break;
        }
        // Either side failing to process its pending events ends the session.
        if (!m_peer->CheckFileDescriptor(m_peer) ||
            !WTSVirtualChannelManagerCheckFileDescriptor(context->channels)) {
            break;
        }
        // channelsLooked makes this run once, on the first loop turn after Activate.
        if (context->activated && !channelsLooked) {
            channelsLooked = true;
            const bool sound = WTSVirtualChannelManagerIsChannelJoined(context->channels, "rdpsnd");
            Say(sound ? "sound-channel joined" : "sound-channel absent");
            // A pitch of 0 or less means the channel is reported but no tone is sent.
            if (sound && m_options.toneHertz > 0) {
                tone = std::make_unique<ToneSender>(context->channels, &context->base, m_options.toneHertz);
                if (!tone->Start()) {
                    Say("sound-channel failed");
                }
            }
        }
    }
    // The sender is destroyed first, which stops its player thread and frees the sound channel
    // before the peer is disconnected.
    tone.reset();
    m_peer->Disconnect(m_peer);
    Say("peer-ended");
}

} // namespace testserver
