#include "platform/IniText.h"

#include "platform/CodePage.h"

#include <QList>
#include <QStringDecoder>

namespace platform {
namespace {

// Text of one line: UTF-8 when it is valid UTF-8, otherwise the ANSI code
// page (INI files written on Windows by the profile functions).
QString DecodeLine(QByteArrayView raw)
{
    if (raw.endsWith('\r'))
        raw.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(raw);
    if (utf8.hasError())
        text = FromAnsi(raw);
    return text;
}

// "[name]" -> name, or nothing for any other line.
std::optional<QString> SectionName(const QString& line)
{
    QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        close = trimmed.size();
    return trimmed.mid(1, close - 1).trimmed();
}

struct KeyValue
{
    QString key;
    QString value;
};

std::optional<KeyValue> SplitKeyValue(const QString& line)
{
    qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    KeyValue kv{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
    if (kv.value.size() >= 2) {
        QChar first = kv.value.front();
        if ((first == u'"' || first == u'\'') && kv.value.back() == first)
            kv.value = kv.value.mid(1, kv.value.size() - 2);
    }
    return kv;
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QString> IniValue(QByteArrayView content, QStringView section, QStringView key)
{
    bool inSection = false;
    for (QByteArrayView rest = content; !rest.isNull();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView raw = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        QString line = DecodeLine(raw);
        if (std::optional<QString> name = SectionName(line)) {
            // The first section of a name is the one the profile functions use.
            if (inSection)
                return std::nullopt;
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        std::optional<KeyValue> kv = SplitKeyValue(line);
        if (kv && SameName(kv->key, key))
            return kv->value;
    }
    return std::nullopt;
}

QByteArray IniWithValue(QByteArrayView content, QStringView section, QStringView key, QStringView value)
{
    const QByteArray original = content.toByteArray();
    // A file ending in a carriage return is a CRLF file whose last line feed
    // is missing: the line feed added below turns it into one anyway.
    const bool crlf = original.contains("\r\n") || original.endsWith('\r');
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();

    QList<QByteArray> lines = original.split('\n');
    // A file ending in a line feed splits into a last empty element.
    bool trailingNewline = !original.isEmpty() && original.endsWith('\n');
    if (trailingNewline || original.isEmpty())
        lines.removeLast();

    qsizetype sectionLine = -1;
    qsizetype insertAt = -1; // after the last non-blank line of the section
    qsizetype keyLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = DecodeLine(lines[i]);
        if (std::optional<QString> name = SectionName(line)) {
            if (sectionLine >= 0)
                break;
            if (SameName(*name, section)) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (!line.trimmed().isEmpty())
            insertAt = i + 1;
        std::optional<KeyValue> kv = SplitKeyValue(line);
        if (kv && SameName(kv->key, key)) {
            keyLine = i;
            break;
        }
    }

    const QByteArray newLine = crlf ? entry + '\r' : entry;
    if (keyLine >= 0) {
        lines[keyLine] = newLine;
    } else if (sectionLine >= 0) {
        lines.insert(insertAt, newLine);
    } else {
        QByteArray header = '[' + section.toUtf8() + ']';
        lines.append(crlf ? header + '\r' : header);
        lines.append(newLine);
    }

    QByteArray result = lines.join('\n');
    if (!result.isEmpty())
        result += '\n';
    return result;
}

} // namespace platform
