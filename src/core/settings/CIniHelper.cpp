/*
 * Reads and writes settings in one INI file through platform::IniFile, keeping the loaded content
 * in m_content after the first lookup so later getters work from memory. Every typed getter goes
 * through ReadText and Lookup, then turns text into numbers with a saturating decimal parser. Each
 * successful write stores the bytes that write returned as the new kept content, so later reads
 * see it without touching the disk. SetFilePath and Reload drop the kept content, and the next
 * lookup reads the file again.
 */
#include "settings/CIniHelper.h"

#include "platform/IniText.h"
#include "settings/SettingsLog.h"

#include <limits>

namespace {

constexpr qsizetype kNumberChars = 64; // only the start of a value is parsed

// Leading blanks, an optional sign, then digits up to the first non-digit;
// no digits gives 0 and an overflow saturates, as the C library parsers do.
long long ParseSaturated(QStringView text, long long min, long long max)
{
    text = text.left(kNumberChars);
    // Example: "  -12x" skips the blanks, takes the sign, accumulates -1 then -12, stops at 'x'
    // and returns -12.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                               text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum fits.
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tests, without overflowing itself, whether value * 10 - digit would fall below the long
        // long minimum; after an overflow the remaining digits are still consumed but no longer
        // added.
        if (value < (std::numeric_limits<long long>::min() + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    // A long long overflow saturates to the caller's bound on the side of the sign, so twenty 9s
    // give max.
    if (overflow)
        return negative ? min : max;
    // For int, "2147483648" accumulates -2147483648, which is below -max, so INT_MAX is returned;
    // "-2147483648" fits min and is returned as it is.
    if (!negative) {
        if (value < -max)
            return max;
        return -value;
    }
    return value < min ? min : value;
}

} // namespace

void CIniHelper::SetFilePath(const QString& path)
{
    m_filePath = path;
    // Dropping the kept content makes the next lookup read the new file.
    m_content.reset();
}

std::optional<QString> CIniHelper::Lookup(QStringView section, QStringView key) const
{
    if (m_filePath.isEmpty())
        return std::nullopt;
    // The file is read only when nothing is kept; the resulting state is then kept too, so a
    // missing file is not looked for again until Reload or SetFilePath.
    if (!m_content) {
        m_content = platform::IniFile(m_filePath).Load();
        switch (m_content->state) {
        case platform::IniFile::State::Loaded:
            qCInfo(settings::lcSettings) << "read the settings file" << m_filePath;
            break;
        case platform::IniFile::State::Missing:
            qCInfo(settings::lcSettings) << "no settings file yet, defaults apply:" << m_filePath;
            break;
        case platform::IniFile::State::NotOurs:
            qCInfo(settings::lcSettings) << "the settings file is not a readable regular file of a sane size;"
                                         << "defaults apply and it is left alone:" << m_filePath;
            break;
        }
    }
    // A missing or rejected file answers every key as missing, so callers get their defaults.
    if (m_content->state != platform::IniFile::State::Loaded)
        return std::nullopt;
    return platform::IniValue(m_content->bytes, section, key);
}

QString CIniHelper::GetString(QStringView section, QStringView key, QStringView defaultValue) const
{
    return Lookup(section, key).value_or(defaultValue.toString());
}

QString CIniHelper::ReadText(QStringView section, QStringView key, QStringView defaultValue) const
{
    // A null view differs from an empty one: a default-constructed section or key gives the
    // default without reading the file.
    if (section.isNull() || key.isNull())
        return defaultValue.toString();
    return GetString(section, key, defaultValue);
}

int CIniHelper::ParseInt(QStringView text)
{
    return static_cast<int>(
        ParseSaturated(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long CIniHelper::ParseInt64(QStringView text)
{
    return ParseSaturated(text, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max());
}

std::optional<int> CIniHelper::ParseBool(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text.compare(u"yes", Qt::CaseInsensitive) == 0)
        return 1;
    // Other text goes through ParseInt: "false", "no" and "abc" give 0, while "2" or "-1" give 1.
    return ParseInt(text) != 0 ? 1 : 0;
}

int CIniHelper::GetInt(QStringView section, QStringView key, int defaultValue) const
{
    QString text = ReadText(section, key);
    // Text without leading digits, such as "abc", gives 0, not the default; only empty text gives
    // the default.
    return text.isEmpty() ? defaultValue : ParseInt(text);
}

int CIniHelper::GetBool(QStringView section, QStringView key, int defaultValue) const
{
    return ParseBool(ReadText(section, key)).value_or(defaultValue);
}

long long CIniHelper::GetInt64(QStringView section, QStringView key, long long defaultValue) const
{
    QString text = ReadText(section, key);
    return text.isEmpty() ? defaultValue : ParseInt64(text);
}

bool CIniHelper::WriteInt(QStringView section, QStringView key, int value) const
{
    return WriteString(section, key, QString::number(value));
}

bool CIniHelper::WriteString(QStringView section, QStringView key, QStringView value) const
{
    // With no path set, nothing is written and false is returned.
    if (section.isNull() || key.isNull() || m_filePath.isEmpty())
        return false;
    std::optional<QByteArray> written = platform::IniFile(m_filePath).WriteValue(section, key, value);
    if (!written) {
        // The key's name only: its value may be an account.
        qCInfo(settings::lcSettings) << "cannot write" << key << "to the settings file" << m_filePath;
        return false;
    }
    // The bytes the write returned become the kept content, so the next lookup sees the new value
    // without reading the file.
    m_content = platform::IniFile::Content{platform::IniFile::State::Loaded, std::move(*written)};
    return true;
}
