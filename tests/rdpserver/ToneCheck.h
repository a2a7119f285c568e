#pragma once

// What the sound test and the sound benchmark share about the test server's
// tone: its pitch, how a PulseAudio server of their own is started with a
// null sink to play it into, how that sink is recorded, and how a recording
// is told to hold the tone.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tonecheck {

constexpr double kToneHertz = 1000; // what the test server is told to play
constexpr int kRecordRate = 44100;  // the recording: 16-bit mono

// `pulseaudio` arguments for a server listening on `socket` whose only sink
// is a null sink; run it with HOME and XDG_RUNTIME_DIR in a folder of its own.
inline std::vector<std::string> PulseAudioArguments(const std::string& socket)
{
    return {"-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
            "--load=module-null-sink sink_name=deskloom_test rate=44100 channels=2"};
}

// `parec` arguments that record the null sink of the server at `address`
// ("unix:SOCKET") as raw 16-bit mono to stdout.
inline std::vector<std::string> RecorderArguments(const std::string& address)
{
    return {"--server=" + address,
            "--device=deskloom_test.monitor",
            "--raw",
            "--format=s16le",
            "--rate=44100",
            "--channels=1",
            "--latency-msec=20"};
}

struct Tone
{
    double rms = 0;
    double hertz = 0;
    // Loud enough and at the test server's pitch.
    bool IsTheTone() const { return rms > 1000 && std::abs(hertz - kToneHertz) < kToneHertz * 0.05; }
};

// Loudness and pitch of `count` samples; a pure tone's pitch from its zero
// crossings.
inline Tone Measure(const int16_t* samples, size_t count)
{
    Tone t;
    if (count < 2) {
        return t;
    }
    double sum = 0;
    int crossings = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) {
            ++crossings;
        }
    }
    t.rms = std::sqrt(sum / double(count));
    t.hertz = crossings / 2.0 / (double(count) / kRecordRate);
    return t;
}

} // namespace tonecheck
