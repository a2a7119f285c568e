/*
 * Sends a sine tone to an RDP client over the server side of the sound channel. The constructor
 * creates the channel context on the given channel manager and offers one PCM format. Start
 * initialises the channel, whose own thread later calls OnActivated when the client has answered.
 * OnActivated selects the first client format equal to the offered one and starts Play on a thread
 * of its own. Play fills and sends 20 ms blocks on a steady-clock schedule until Stop sets m_stop,
 * which the destructor does before freeing the channel context.
 */
#include "ToneSender.h"

#include <freerdp/codec/audio.h>
#include <freerdp/server/rdpsnd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace testserver {

namespace {

constexpr UINT32 kRate = 44100;
constexpr UINT16 kChannels = 2;
constexpr UINT16 kBits = 16;
constexpr std::chrono::milliseconds kBlock(20);
// 44100 * 20 / 1000 = 882 frames per block, exact because 44100 is a multiple of 50.
constexpr int kFramesPerBlock = int(kRate * kBlock.count() / 1000);

// With 2 channels of 16 bits, nBlockAlign is 2 * 16 / 8 = 4 bytes per frame and nAvgBytesPerSec is
// 44100 * 4 = 176400.
AUDIO_FORMAT PcmFormat()
{
    AUDIO_FORMAT f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = kChannels;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = kBits;
    f.nBlockAlign = kChannels * kBits / 8;
    f.nAvgBytesPerSec = kRate * f.nBlockAlign;
    return f;
}

} // namespace

ToneSender::ToneSender(HANDLE channelManager, rdpContext* context, double hertz)
    : m_context(rdpsnd_server_context_new(channelManager)), m_format(PcmFormat()), m_hertz(hertz)
{
    // Without a channel context the object stays inert, and Start then returns false.
    if (!m_context) {
        return;
    }
    m_context->rdpcontext = context;
    // data lets the static OnActivated get back to this object.
    m_context->data = this;
    // The list is the channel's to free; the source format stays ours.
    m_context->server_formats = audio_formats_new(1);
    // If the list cannot be allocated, no server format is offered.
    if (m_context->server_formats) {
        m_context->server_formats[0] = m_format;
        m_context->num_server_formats = 1;
    }
    m_context->src_format = &m_format;
    // The latency in milliseconds equals the block length, 20.
    m_context->latency = int(kBlock.count());
    m_context->Activated = &ToneSender::OnActivated;
}

ToneSender::~ToneSender()
{
    // Stop comes first so the player thread has finished calling SendSamples before the context it
    // uses is freed.
    Stop();
    // Stops the channel's thread too.
    rdpsnd_server_context_free(m_context);
}

bool ToneSender::Start()
{
    // The channel's own thread answers the client and calls OnActivated.
    return m_context && m_context->Initialize(m_context, TRUE) == CHANNEL_RC_OK;
}

void ToneSender::Stop()
{
    m_stop = true;
    // joinable is false when no player was ever started, so Stop may run before activation or more
    // than once.
    if (m_player.joinable()) {
        m_player.join();
    }
}

// A format matches only on PCM tag, 2 channels, 44100 Hz and 16 bits; the first match is selected.
// If SelectFormat fails the loop breaks and the "none" line is printed even though a match
// existed. The joinable check stops a second activation from assigning over a running thread,
// which would call std::terminate.
void ToneSender::OnActivated(RdpsndServerContext* context)
{
    auto* self = static_cast<ToneSender*>(context->data);
    for (UINT16 i = 0; i < context->num_client_formats; ++i) {
        const AUDIO_FORMAT& f = context->client_formats[i];
        if (f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == kChannels && f.nSamplesPerSec == kRate &&
            f.wBitsPerSample == kBits) {
            if (context->SelectFormat(context, i) != CHANNEL_RC_OK) {
                break;
            }
            std::printf("sound-format %u\n", unsigned(i));
            std::fflush(stdout);
            self->m_agreed = true;
            if (!self->m_player.joinable()) {
                self->m_player = std::thread([self] { self->Play(); });
            }
            return;
        }
    }
    std::printf("sound-format none (%u offered by the client)\n", unsigned(context->num_client_formats));
    std::fflush(stdout);
}

// The phase advances by 2π · hertz / 44100 per frame; at 1000 Hz that is about 0.1425 radians, and
// fmod keeps it within one turn however long the tone plays.
void ToneSender::Play()
{
    std::vector<INT16> block(size_t(kFramesPerBlock) * kChannels);
    const double step = 2 * std::numbers::pi * m_hertz / kRate;
    double phase = 0;
    auto next = std::chrono::steady_clock::now();
    const auto start = next;
    while (!m_stop) {
        for (int i = 0; i < kFramesPerBlock; ++i) {
            // Amplitude 12000 of the 32767 a 16-bit sample allows; the same sample goes to left
            // and right.
            const auto sample = INT16(std::lround(12000 * std::sin(phase)));
            block[size_t(i) * 2] = sample;
            block[size_t(i) * 2 + 1] = sample;
            phase = std::fmod(phase + step, 2 * std::numbers::pi);
        }
        // The timestamp is milliseconds since the first block, cut to 16 bits, so it wraps every
        // 65536 ms.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - start).count();
        if (m_context->SendSamples(m_context, block.data(), kFramesPerBlock, UINT16(ms & 0xFFFF)) !=
            CHANNEL_RC_OK) {
            std::printf("sound-send failed\n");
            std::fflush(stdout);
            return;
        }
        // fetch_add returns the count before the add, so sent is 1 for the first block.
        const int sent = m_blocks.fetch_add(1) + 1;
        if (sent == 1) {
            std::printf("tone-playing %.0f Hz\n", m_hertz);
            std::fflush(stdout);
        }
        // 1000 / 20 = 50 blocks per second, so "tone-seconds N" is printed on every 50th block.
        constexpr int kBlocksPerSecond = int(1000 / kBlock.count());
        if (sent % kBlocksPerSecond == 0) {
            std::printf("tone-seconds %d\n", sent / kBlocksPerSecond);
            std::fflush(stdout);
        }
        // Sleeping until a deadline that advances by 20 ms, rather than for 20 ms, keeps the time
        // spent filling and sending from adding up as drift.
        next += kBlock;
        std::this_thread::sleep_until(next);
    }
}

} // namespace testserver
