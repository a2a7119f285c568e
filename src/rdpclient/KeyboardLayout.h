#pragma once

#include <cstdint>

namespace rdpclient {

// The keyboard layout this desktop types with now, as a Windows layout id
// (0x407 for German, 0x40C for French, ...), so that the server turns key
// presses into the characters the user sees on the keys. Read at each call
// from the X keyboard (or the locale without one); US when neither names a
// layout FreeRDP knows. Each session reads it as it connects: the protocol
// carries the layout only in the connection's first data, so a session
// keeps the layout it started with. The call also rebuilds FreeRDP's table
// of X key codes (see ScanCodeOfX11Key), which every session shares.
std::uint32_t LocalKeyboardLayout();

// The protocol's scan code (with its extended flag) of an X key code; 0 for
// keys it has none for. Safe while another thread reads the layout.
std::uint32_t ScanCodeOfX11Key(std::uint32_t keyCode);

} // namespace rdpclient
