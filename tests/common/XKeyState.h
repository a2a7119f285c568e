#pragma once

// What another X display holds down: the keys a remote session typed there
// (the shadow server's display, an xrdp session's). Link X11 and
// XKeyState.cpp; Xlib's macros stay in that file.

#include <QByteArray>

#include <memory>

namespace testcommon {

class XKeyState
{
public:
    explicit XKeyState(const QByteArray& display);
    ~XKeyState();
    XKeyState(const XKeyState&) = delete;
    XKeyState& operator=(const XKeyState&) = delete;

    bool IsOpen() const;
    // Whether the key with this X key code is down now.
    bool Down(unsigned keyCode) const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

// X key codes as every current X server numbers them (evdev).
namespace xkey {
constexpr unsigned kA = 38;
constexpr unsigned kAltLeft = 64;
} // namespace xkey

} // namespace testcommon
