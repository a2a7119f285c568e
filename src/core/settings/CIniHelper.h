#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringView>

#include <optional>

// Typed access to one INI file with the text forms of the settings: decimal
// numbers, "1"/"0" booleans (also "true"/"yes"), and raw text.
//
// The file is read once, by the first lookup, and the text is kept: loading
// every setting then costs one read, and each successful write replaces the
// kept text with what it wrote.
class CIniHelper
{
public:
    CIniHelper() = default;
    virtual ~CIniHelper() = default;

    void SetFilePath(const QString& path);
    const QString& FilePath() const { return m_filePath; }

    // The whole value of the key, or the default when the key is missing.
    QString GetString(QStringView section, QStringView key, QStringView defaultValue) const;
    // As GetString; a null section or key gives a copy of the default.
    QString ReadText(QStringView section, QStringView key, QStringView defaultValue = {}) const;
    // Decimal integer; an empty or missing value gives the default.
    int GetInt(QStringView section, QStringView key, int defaultValue) const;
    // 0 or 1; an empty or missing value gives the default.
    int GetBool(QStringView section, QStringView key, int defaultValue) const;
    long long GetInt64(QStringView section, QStringView key, long long defaultValue) const;

    // Writes "%d" of the value; nothing happens for a null section or key.
    bool WriteInt(QStringView section, QStringView key, int value) const;
    bool WriteString(QStringView section, QStringView key, QStringView value) const;

    // Forgets the kept text: the next lookup reads the file again.
    void Reload() const { m_content.reset(); }

    // The number parsers of the text forms, exposed for tests.
    static int ParseInt(QStringView text);
    static long long ParseInt64(QStringView text);
    static std::optional<int> ParseBool(QStringView text);

private:
    std::optional<QString> Lookup(QStringView section, QStringView key) const;

    QString m_filePath;
    mutable std::optional<platform::IniFile::Content> m_content;
};
