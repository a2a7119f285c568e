#pragma once

#include <QByteArray>

namespace app {

// What decides the windowing platform: the variables a desktop session sets.
struct SessionDisplays
{
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM, the user's own choice
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray x11Display;     // DISPLAY, XWayland's in a Wayland session
};

// The Qt platform to run on, empty for Qt's own choice. In a Wayland session
// that offers XWayland this is X11: Wayland lets no client place its own
// top-level windows, and the program places several (the full-screen
// toolbar on the monitor's top edge, the server list beside the main window,
// toasts over its middle). A platform the user names is kept.
QByteArray PreferredPlatform(const SessionDisplays& session);

// Reads the session's variables and sets QT_QPA_PLATFORM when that is
// preferred; before the application object is made.
void ApplyPreferredPlatform();

} // namespace app
