// A small RDP server for tests that need what packaged servers do not send:
// sound, for now. Listens on loopback, serves each client on a thread of
// its own, and reports on stdout ("listening", "connected", "activated",
// "sound-channel joined|absent", "sound-format N", "tone-playing", ...).
//
//   test_rdp_server --port N --cert FILE --key FILE [--tone HERTZ]
//
// Ends on SIGTERM or SIGINT.

#include "TestPeer.h"

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <thread>

using namespace testserver;

namespace {

std::atomic<bool> g_stopping{false};

void OnSignal(int)
{
    g_stopping = true;
}

struct Server
{
    ServerOptions options;
    std::list<std::thread> peers;
};

BOOL OnPeerAccepted(freerdp_listener* listener, freerdp_peer* peer)
{
    auto* server = static_cast<Server*>(listener->info);
    server->peers.emplace_back([server, peer] {
        TestPeer serving(peer, server->options, g_stopping);
        serving.Serve();
    });
    return TRUE;
}

struct ListenerDeleter
{
    void operator()(freerdp_listener* l) const
    {
        l->Close(l);
        freerdp_listener_free(l);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&args](const char* name) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    Server server;
    server.options.certificateFile = value("--cert");
    server.options.keyFile = value("--key");
    server.options.toneHertz = value("--tone").toDouble();
    const int port = value("--port").toInt();
    if (port < 1 || port > 65535 || server.options.certificateFile.isEmpty() ||
        server.options.keyFile.isEmpty()) {
        std::fprintf(stderr, "usage: test_rdp_server --port N --cert FILE --key FILE [--tone HERTZ]\n");
        return 2;
    }

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
    WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());

    std::unique_ptr<freerdp_listener, ListenerDeleter> listener(freerdp_listener_new());
    if (!listener) {
        return 1;
    }
    listener->info = &server;
    listener->PeerAccepted = &OnPeerAccepted;
    if (!listener->Open(listener.get(), "127.0.0.1", UINT16(port))) {
        std::fprintf(stderr, "test_rdp_server: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("listening %d\n", port);
    std::fflush(stdout);

    while (!g_stopping) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        const DWORD count = listener->GetEventHandles(listener.get(), handles, MAXIMUM_WAIT_OBJECTS);
        if (count == 0) {
            break;
        }
        // The time-out only lets the loop notice a signal.
        if (WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED ||
            !listener->CheckFileDescriptor(listener.get())) {
            break;
        }
    }
    for (std::thread& t : server.peers) {
        t.join();
    }
    return 0;
}
