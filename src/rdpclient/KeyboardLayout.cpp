#include "rdpclient/KeyboardLayout.h"

#include <freerdp/locale/keyboard.h>

#include <mutex>

namespace rdpclient {

namespace {

// FreeRDP fills its key code table while it reads the layout: lookups wait.
std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::uint32_t LocalKeyboardLayout()
{
    std::lock_guard lock(TableMutex());
    // 0 asks FreeRDP to find the layout: the X keyboard's rules first,
    // then the locale. A server given layout 0 refuses the session (xrdp).
    const DWORD found = freerdp_keyboard_init(0);
    return found != 0 ? found : KBD_US;
}

std::uint32_t ScanCodeOfX11Key(std::uint32_t keyCode)
{
    std::lock_guard lock(TableMutex());
    return freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keyCode);
}

} // namespace rdpclient
