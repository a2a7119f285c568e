#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform {

// The text of an INI file read and edited with the semantics of the Windows
// profile functions: sections and keys match without regard to letter case,
// blanks around keys and values are trimmed, a value wrapped in matching
// quotes loses them, only the first section of a name counts, and an edit
// keeps every other line byte for byte. No file access: the file layer and
// the fuzzer both drive these.

// The value of [section] key in `content`, or nothing when the section or the
// key is missing.
std::optional<QString> IniValue(QByteArrayView content, QStringView section, QStringView key);

// `content` with [section] key = value: the key's line is replaced, or the
// key is added after the last non-blank line of its section, or the section
// is added at the end. Line ends follow the file (CRLF when it has any).
QByteArray IniWithValue(QByteArrayView content, QStringView section, QStringView key, QStringView value);

} // namespace platform
