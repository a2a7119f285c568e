/*
 * Splits import lines into fields at spaces and tabs and reads a server line from them.
 * ImportFieldReader hands out one field per Next call, consuming its remaining view;
 * SplitImportFields collects all of them, while ParseServerLine reads only the first five and
 * rejects a line with too few or too long fields.
 */
#include "import/ImportParser.h"

#include <array>

namespace {

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

bool ImportFieldReader::Next(QStringView& field)
{
    qsizetype begin = 0;
    while (begin < m_rest.size() && IsSeparator(m_rest[begin]))
        ++begin;
    // Only separators were left: the rest is emptied so later calls also return false.
    if (begin == m_rest.size()) {
        m_rest = {};
        return false;
    }
    qsizetype end = begin + 1;
    while (end < m_rest.size() && !IsSeparator(m_rest[end]))
        ++end;
    field = m_rest.sliced(begin, end - begin);
    m_rest = m_rest.sliced(end);
    return true;
}

QList<QStringView> SplitImportFields(QStringView line)
{
    QList<QStringView> fields;
    ImportFieldReader reader(line);
    QStringView field;
    while (reader.Next(field))
        fields.append(field);
    return fields;
}

bool IsIntegerText(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::int32_t ImportPort(QStringView field)
{
    // A non-numeric port falls back to the default, and so does one that overflows int and fails
    // toInt; signed or out-of-range values such as -5 or 70000 are kept as they are.
    if (!IsIntegerText(field))
        return kDefaultRdpPort;
    bool ok = false;
    const int value = field.toInt(&ok, 10);
    return ok ? value : kDefaultRdpPort;
}

bool ParseServerLine(QStringView line, tagServerItem& server)
{
    // Only the first five fields matter; reading no further keeps a huge
    // line of short fields from costing memory.
    std::array<QStringView, 5> fields;
    std::size_t count = 0;
    ImportFieldReader reader(line);
    while (count < fields.size() && reader.Next(fields[count]))
        ++count;
    // Fewer than two fields, or an oversized name or address, rejects the line before server is
    // touched.
    if (count < 2 || fields[0].size() > kMaxImportNameLength || fields[1].size() > kMaxImportFieldLength)
        return false;
    if (count >= 5 &&
        (fields[3].size() > kMaxImportFieldLength || fields[4].size() > kMaxImportPasswordLength))
        return false;

    server.name = fields[0].toString();
    server.ip = fields[1].toString();
    server.port = count >= 3 ? ImportPort(fields[2]) : kDefaultRdpPort;
    if (count >= 5) {
        server.account = fields[3].toString();
        server.password = fields[4].toString();
    } else {
        server.account.clear();
        server.password.clear();
    }
    return true;
}
