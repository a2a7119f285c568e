#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// The "system ANSI code page" of the Chinese Windows systems whose files our
// users bring along is CP936 (GBK). We convert through GB18030, which encodes
// every GBK character with the same bytes and additionally covers all of
// Unicode, so a character GBK lacks (an emoji in a password) survives instead
// of silently turning into '?'. The euro sign keeps the single byte 0x80 that
// the Windows code page gives it.

// UTF-16 -> ANSI bytes. False (and `out` cleared) when the text cannot be
// converted, which with GB18030 only happens for unpaired surrogates.
bool ToAnsi(QStringView text, QByteArray& out);

// ANSI bytes -> UTF-16. Invalid or truncated sequences become U+FFFD.
QString FromAnsi(QByteArrayView bytes);

} // namespace platform
