// Which windowing platform the program asks Qt for, from a session's variables.
#include "app/PlatformChoice.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a label printed on failure, the session's display variables, and the
// expected platform, which is empty where Qt is left to choose.
struct Case
{
    const char* what;
    app::SessionDisplays session;
    QByteArray expected;
};

TEST(PlatformChoice, XWaylandInAWaylandSessionThatOffersIt)
{
    // Fields in order: the user's own platform, the Wayland display, the session type and the X
    // display; xcb is expected only with some sign of Wayland, an X display and no platform set by
    // the user.
    const Case cases[] = {
        {"Wayland session with XWayland", {"", "wayland-0", "wayland", ":1"}, "xcb"},
        {"only WAYLAND_DISPLAY says Wayland", {"", "wayland-0", "", ":1"}, "xcb"},
        {"only XDG_SESSION_TYPE says Wayland", {"", "", "wayland", ":1"}, "xcb"},
        {"Wayland without XWayland: Qt's choice", {"", "wayland-0", "wayland", ""}, ""},
        {"an X11 session: Qt's choice", {"", "", "x11", ":0"}, ""},
        {"the user's platform is kept", {"wayland", "wayland-0", "wayland", ":1"}, ""},
        {"the user's offscreen is kept", {"offscreen", "wayland-0", "wayland", ":1"}, ""},
        {"nothing set", {"", "", "", ""}, ""},
    };
    // The label is streamed into each expectation, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(app::PreferredPlatform(c.session), c.expected) << c.what;
}

} // namespace
