/*
 * Chooses where a session's sound is played by checking, with a short-lived PulseAudio mainloop
 * and context, whether a PulseAudio server answers, then registers the rdpsnd channels with
 * "sys:pulse" or "sys:fake". AddSoundChannels is the entry point; it runs the check only when the
 * settings ask for playback, so the check's wait (up to 1.5 s by default) is spent only then.
 */
#include "rdpclient/SoundOutput.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <memory>
#include <string>

namespace rdpclient {

namespace {

struct MainloopDeleter
{
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};

struct ContextDeleter
{
    void operator()(pa_context* c) const
    {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

} // namespace

bool PulseAudioAnswers(std::chrono::milliseconds limit)
{
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop) {
        return false;
    }
    // Declared after the loop so it is destroyed first: the context is disconnected and released
    // while its mainloop still exists.
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Deskloom sound check"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        switch (pa_context_get_state(context.get())) {
        case PA_CONTEXT_READY:
            return true;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            return false;
        default:
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Each round waits at most the time left: with a 1500 ms limit and 400 ms spent, prepare
        // gets a 1 100 000 µs timeout. Any loop error counts as no answer.
        if (pa_mainloop_prepare(loop.get(), int(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0) {
            return false;
        }
    }
}

const char* SoundBackend(bool pulseAudioAnswers)
{
    return pulseAudioAnswers ? "sys:pulse" : "sys:fake";
}

bool AddSoundChannels(rdpSettings* settings)
{
    if (!freerdp_settings_get_bool(settings, FreeRDP_AudioPlayback)) {
        return true;
    }
    // FreeRDP takes the arguments as mutable strings and copies them.
    std::string name = "rdpsnd";
    std::string backend = SoundBackend(PulseAudioAnswers());
    char* params[] = {name.data(), backend.data()};
    return freerdp_client_add_static_channel(settings, 2, params) &&
           freerdp_client_add_dynamic_channel(settings, 2, params);
}

} // namespace rdpclient
