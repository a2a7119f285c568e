#include "rdpclient/KeyboardLayout.h"

#include <freerdp/locale/keyboard.h>

#include <mutex>

namespace rdpclient {

std::uint32_t LocalKeyboardLayout()
{
    static std::once_flag once;
    static std::uint32_t layout = KBD_US;
    std::call_once(once, [] {
        // 0 asks FreeRDP to find the layout: the X keyboard's rules first,
        // then the locale. A server given layout 0 refuses the session (xrdp).
        const DWORD found = freerdp_keyboard_init(0);
        if (found != 0)
            layout = found;
    });
    return layout;
}

} // namespace rdpclient
