/*
 * Chooses X11 over Wayland when a Wayland session also offers XWayland; PreferredPlatform decides
 * from the given variables, and ApplyPreferredPlatform reads them and must run before the
 * QApplication is made.
 */
#include "app/PlatformChoice.h"

#include <QtGlobal>

namespace app {

QByteArray PreferredPlatform(const SessionDisplays& session)
{
    // Without DISPLAY there is no XWayland to fall back to, so Qt chooses.
    if (!session.qpaPlatform.isEmpty() || session.x11Display.isEmpty())
        return {};
    const bool wayland = !session.waylandDisplay.isEmpty() || session.sessionType == "wayland";
    return wayland ? QByteArrayLiteral("xcb") : QByteArray();
}

void ApplyPreferredPlatform()
{
    const SessionDisplays session{qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                  qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY")};
    if (const QByteArray platform = PreferredPlatform(session); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace app
