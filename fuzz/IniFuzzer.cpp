// Feeds arbitrary INI text through the profile reader and writer. For a sane
// section, key and value, a write followed by a read gives the value back,
// writing again changes nothing, and every other line is kept as it was.
#include "platform/IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// No character that the line syntax gives a meaning, nothing a read trims.
bool SaneName(const QString& text)
{
    if (text.isEmpty() || text != text.trimmed())
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c == u'[' || c == u']' || c == u'=' || c == u'\x7f')
            return false;
    }
    return true;
}

bool SaneValue(const QString& text)
{
    if (text != text.trimmed())
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c == u'\x7f')
            return false;
    }
    // A value wrapped in matching quotes loses them when read.
    const bool quoted =
        text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front();
    return !quoted;
}

// Lines of a file; a final line feed ends the last line rather than starting one.
QList<QByteArray> Lines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (text.isEmpty() || text.endsWith('\n'))
        lines.removeLast();
    return lines;
}

// `after` is `before` with one line replaced, one line inserted, or a section
// of two lines appended.
bool KeepsOtherLines(const QList<QByteArray>& before, const QList<QByteArray>& after)
{
    const qsizetype n = before.size();
    if (after.size() == n + 2)
        return after.first(n) == before;
    qsizetype i = 0;
    while (i < n && i < after.size() && before[i] == after[i])
        ++i;
    if (after.size() == n)
        return i == n || after.sliced(i + 1) == before.sliced(i + 1);
    if (after.size() == n + 1)
        return after.sliced(i + 1) == before.sliced(i);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString section = QString::fromStdString(input.ConsumeRandomLengthString(32));
    const QString key = QString::fromStdString(input.ConsumeRandomLengthString(32));
    const QString value = QString::fromStdString(input.ConsumeRandomLengthString(64));
    const std::vector<char> rest = input.ConsumeRemainingBytes<char>();
    const QByteArray content(rest.data(), static_cast<qsizetype>(rest.size()));

    // Anything at all is read and edited without harm.
    (void)platform::IniValue(content, section, key);
    const QByteArray written = platform::IniWithValue(content, section, key, value);
    Check(written.isEmpty() || written.endsWith('\n'));

    if (!SaneName(section) || !SaneName(key) || !SaneValue(value))
        return 0;
    Check(platform::IniValue(written, section, key) == value);
    Check(platform::IniWithValue(written, section, key, value) == written);
    Check(KeepsOtherLines(Lines(content), Lines(written)));
    return 0;
}
