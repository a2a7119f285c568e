#pragma once

#include <cstdint>

namespace rdpclient {

// The keyboard layout this desktop types with, as a Windows layout id
// (0x407 for German, 0x40C for French, ...), so that the server turns key
// presses into the characters the user sees on the keys. Read once per
// process, from the X keyboard (or the locale without one); US when neither
// names a layout FreeRDP knows. The first call also builds FreeRDP's table
// of X key codes, which every session shares.
std::uint32_t LocalKeyboardLayout();

} // namespace rdpclient
