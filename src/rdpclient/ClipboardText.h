#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace rdpclient {

// The largest text taken or offered either way, in bytes as it crosses the
// channel (4 Mi UTF-16 characters): some thousand pages, more than anyone
// pastes, while each copy of it stays a few MiB.
inline constexpr qsizetype kClipboardTextLimit = 8 * 1024 * 1024;

// Clipboard text as a server sends it (the data of a format data response),
// turned into a string: CF_UNICODETEXT is UTF-16LE, CF_TEXT bytes in the
// system ANSI code page. Both end at the first NUL; a trailing odd byte is
// dropped, broken sequences become U+FFFD. Other formats give no text.
// The bytes come from the network: any length, any content, any alignment.
QString ClipboardTextFromServer(uint32_t formatId, QByteArrayView data);

} // namespace rdpclient
