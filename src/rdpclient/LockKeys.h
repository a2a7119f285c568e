#pragma once

#include <cstdint>
#include <optional>

namespace rdpclient {

// The local Caps, Num and Scroll Lock states as the protocol's toggle flags
// (KBD_SYNC_*), read from the X server; nothing where there is no X
// connection (offscreen, native Wayland).
std::optional<uint16_t> LocalLockStates();

// The toggle flags for the given lock states.
uint16_t LockFlags(bool caps, bool num, bool scroll);

} // namespace rdpclient
