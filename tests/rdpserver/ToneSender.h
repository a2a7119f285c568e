#pragma once

#include <freerdp/codec/audio.h>
#include <winpr/wtypes.h>

#include <atomic>
#include <cstdint>
#include <thread>

typedef struct _rdpsnd_server_context RdpsndServerContext;
typedef struct rdp_context rdpContext;

namespace testserver {

// Plays a sine tone to the client over the sound channel: 16-bit stereo PCM
// at 44.1 kHz, in 20 ms blocks paced by the clock, from the moment the
// client has chosen the format until Stop or destruction.
class ToneSender
{
public:
    ToneSender(HANDLE channelManager, rdpContext* context, double hertz);
    ~ToneSender();
    ToneSender(const ToneSender&) = delete;
    ToneSender& operator=(const ToneSender&) = delete;

    // Opens the channel and offers the format; false when the channel
    // could not be opened.
    bool Start();
    void Stop();

    // Blocks handed to the channel so far.
    int BlocksSent() const { return m_blocks.load(); }
    // Whether the client took the offered format.
    bool FormatAgreed() const { return m_agreed.load(); }

private:
    static void OnActivated(RdpsndServerContext* context);
    void Play();

    RdpsndServerContext* m_context = nullptr;
    AUDIO_FORMAT m_format; // what is sent; the channel points at it
    double m_hertz;
    std::atomic<bool> m_agreed{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
    std::thread m_player;
};

} // namespace testserver
