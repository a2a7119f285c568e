#include "rdpclient/LockKeys.h"

#include <freerdp/input.h>

#include <QGuiApplication>

#ifdef DESKLOOM_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace rdpclient {

uint16_t LockFlags(bool caps, bool num, bool scroll)
{
    return uint16_t((caps ? KBD_SYNC_CAPS_LOCK : 0) | (num ? KBD_SYNC_NUM_LOCK : 0) |
                    (scroll ? KBD_SYNC_SCROLL_LOCK : 0));
}

std::optional<uint16_t> LocalLockStates()
{
#ifdef DESKLOOM_HAVE_X11
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return std::nullopt;
    }
    // By name: the indicator numbers differ between keyboard configurations.
    const auto on = [display](const char* name) {
        Bool state = False;
        const Atom atom = XInternAtom(display, name, True);
        return atom != None && XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr) &&
               state;
    };
    return LockFlags(on("Caps Lock"), on("Num Lock"), on("Scroll Lock"));
#else
    return std::nullopt;
#endif
}

} // namespace rdpclient
