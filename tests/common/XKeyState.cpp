/*
 * Holds one Xlib connection in the private Connection, which closes it on destruction, and answers
 * key queries from the keymap the server reports.
 */
#include "common/XKeyState.h"

#include <X11/Xlib.h>

namespace testcommon {

struct XKeyState::Connection
{
    ::Display* display = nullptr;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

XKeyState::XKeyState(const QByteArray& display) : m_connection(std::make_unique<Connection>())
{
    if (!display.isEmpty())
        m_connection->display = XOpenDisplay(display.constData());
}

XKeyState::~XKeyState() = default;

bool XKeyState::IsOpen() const
{
    return m_connection->display != nullptr;
}

bool XKeyState::Down(unsigned keyCode) const
{
    if (!m_connection->display || keyCode > 255)
        return false;
    char keys[32] = {};
    XQueryKeymap(m_connection->display, keys);
    // XQueryKeymap fills 32 bytes, one bit per key code: key 38 is bit 6 of byte 4.
    return (keys[keyCode / 8] & (1 << (keyCode % 8))) != 0;
}

} // namespace testcommon
