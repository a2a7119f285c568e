#pragma once

#include <chrono>

typedef struct rdp_settings rdpSettings;

namespace rdpclient {

// Where a session's sound goes on this computer.
//
// FreeRDP's own choice, when left to it, falls back from PulseAudio to ALSA;
// where ALSA has no device either, FreeRDP 2.11 keeps every sound block the
// server sends (about 170 KB a second of CD-quality sound). So the control
// chooses: PulseAudio (PipeWire's too) when a server answers, else FreeRDP's
// silent backend. The session connects either way and says nothing.

// Whether a PulseAudio server answers within `limit` (none is started).
bool PulseAudioAnswers(std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

// FreeRDP's name of the backend that plays the sound: "sys:pulse" or "sys:fake".
const char* SoundBackend(bool pulseAudioAnswers);

// Loads the sound channels, static and dynamic, with that backend when the
// settings ask for sound here; FreeRDP then loads them as they stand. False
// when FreeRDP refused.
bool AddSoundChannels(rdpSettings* settings);

} // namespace rdpclient
