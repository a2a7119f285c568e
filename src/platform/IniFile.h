#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform {

// One INI file with the semantics of the Windows profile functions the
// settings rely on: sections and keys match without regard to letter case,
// blanks around keys and values are trimmed, a value wrapped in matching
// quotes loses them, the file and a missing section are created by the first
// write, and every other line of the file is kept byte for byte.
//
// Each write replaces the file atomically (temporary file, then rename), so
// a crash or a kill in the middle never leaves a truncated file. A file that
// exists but is not a readable, writable regular file is never written.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& Path() const { return m_path; }

    // The value of [section] key, or nothing when the file, the section or
    // the key is missing.
    std::optional<QString> Read(QStringView section, QStringView key) const;

    // Sets [section] key = value. False when the file could not be written;
    // the file on disk is then unchanged.
    bool Write(QStringView section, QStringView key, QStringView value) const;

private:
    std::optional<QByteArray> LoadBytes() const;

    QString m_path;
};

} // namespace platform
