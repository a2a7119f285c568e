#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace rdpclient {

// Clipboard text as a server sends it (the data of a format data response),
// turned into a string: CF_UNICODETEXT is UTF-16LE, CF_TEXT bytes in the
// system ANSI code page. Both end at the first NUL; a trailing odd byte is
// dropped, broken sequences become U+FFFD. Other formats give no text.
// The bytes come from the network: any length, any content, any alignment.
QString ClipboardTextFromServer(uint32_t formatId, QByteArrayView data);

} // namespace rdpclient
