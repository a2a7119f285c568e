#pragma once

#include <QByteArrayView>

namespace platform {

// Writes all of `bytes` to `fd`, going on after short writes and signals.
// False on an error (errno says which) or when nothing more can be written.
bool WriteAll(int fd, QByteArrayView bytes);

} // namespace platform
