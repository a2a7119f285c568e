#pragma once

#include <QString>

typedef struct rdp_settings rdpSettings;

namespace rdpclient {

// Everything one connection needs, as the control's properties and advanced
// settings set it. Plain value; copied into the session when it starts.
// How the server sends the screen. The graphics pipeline (RemoteFX
// progressive, planar and ClearCodec surfaces) costs a fraction of the
// bandwidth of plain bitmaps; servers without it fall back to bitmaps.
// H.264 saves a little more bandwidth but decoding it in software costs the
// client several times the CPU.
enum class GraphicsPath
{
    Bitmaps,
    Pipeline,
    PipelineAvc420,
};

// Where the remote computer's sound plays, numbered as the control's
// AudioRedirectionMode. On this computer (the default) FreeRDP's sound
// channel plays it through PulseAudio, or ALSA where no PulseAudio server
// runs; with neither the session goes on silently.
enum class AudioMode
{
    PlayHere = 0,
    LeaveOnServer = 1,
    Off = 2,
};

struct RdpConnectionSettings
{
    QString server;
    int port = 3389;
    QString userName; // "DOMAIN\user" or "user"
    QString password;
    int desktopWidth = 1024;
    int desktopHeight = 768;
    bool cachePersistenceActive = false;
    bool redirectDrives = false;
    bool redirectClipboard = false;
    bool enableCredSspSupport = true;
    bool smartSizing = false;
    GraphicsPath graphics = GraphicsPath::Pipeline;
    AudioMode audio = AudioMode::PlayHere;
    int authenticationLevel = 2;
    QString configPath; // where FreeRDP keeps the remembered certificates
    // How long connecting may take, name lookup included, not counting the
    // time a certificate question waits for the user.
    int connectTimeoutMs = kDefaultConnectTimeoutMs;

    // Desktop sizes the protocol accepts.
    static constexpr int kMinDesktopSize = 200;
    static constexpr int kMaxDesktopSize = 8192;
    // About ten times the slowest connection measured on loopback (1.8 s
    // with NLA): room for some twenty round trips over a link of half a
    // second and a slow logon check, and still short enough to wait for.
    static constexpr int kDefaultConnectTimeoutMs = 20000;

    // Why a connection with these settings cannot start; empty when it can.
    QString Problem() const;
};

// Writes the settings into FreeRDP's. False when FreeRDP refused a value.
bool ApplyRdpSettings(const RdpConnectionSettings& settings, rdpSettings* target);

// The desktop size FreeRDP gets: clamped into the accepted range.
int ClampDesktopSize(int pixels);

} // namespace rdpclient
