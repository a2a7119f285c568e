/*
 * Writes groups and servers in the import's text format, checking each field against the
 * separators and limits the import parser uses, so that what is written reads back unchanged. A
 * group's name is checked first: a bad one leaves out the group and every one of its servers. Each
 * server is then checked field by field by ServerProblem; the first failing field is recorded in
 * leftOut, and only servers that pass add a line and count as written.
 */
#include "export/TextExport.h"

#include "import/ImportParser.h"
#include "store/SealedValueCipher.h"

#include <optional>

namespace {

// What the import's field splitting or line cutting would change.
bool HasBreak(QStringView text)
{
    for (QChar c : text) {
        // A tab counts too, since the import splits fields at spaces and tabs.
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

std::optional<ExportProblem> FieldProblem(QStringView text, qsizetype maxLength)
{
    if (text.isEmpty())
        return ExportProblem::Empty;
    if (HasBreak(text))
        return ExportProblem::Blank;
    // The length counts UTF-16 units.
    if (text.size() > maxLength)
        return ExportProblem::TooLong;
    return std::nullopt;
}

// A group line is the whole line: a tab is kept, a space would make it a
// server line, a line break would cut it.
std::optional<ExportProblem> GroupNameProblem(QStringView name)
{
    if (name.isEmpty())
        return ExportProblem::Empty;
    if (name.contains(u' ') || name.contains(u'\r') || name.contains(u'\n'))
        return ExportProblem::Blank;
    if (name.size() > kMaxImportNameLength)
        return ExportProblem::TooLong;
    return std::nullopt;
}

std::optional<LeftOutEntry> ServerProblem(const QString& groupName, const tagServerItem& server,
                                          PasswordChoice passwords)
{
    struct Check
    {
        ExportField field;
        const QString& text;
        // A reference to the server's own field, so the checks must not outlive server.
        qsizetype maxLength;
    };
    const Check checks[] = {
        {ExportField::Name, server.name, kMaxImportNameLength},
        {ExportField::Address, server.ip, kMaxImportFieldLength},
        {ExportField::Account, server.account, kMaxImportFieldLength},
        {ExportField::Password, server.password, kMaxImportPasswordLength},
    };
    for (const Check& check : checks) {
        // A password that is left out or still sealed is never checked, since the omitted mark is
        // written in its place.
        if (check.field == ExportField::Password &&
            (passwords == PasswordChoice::LeaveOut || SealedValueCipher::IsSealed(check.text)))
            continue;
        // A sealed account cannot be written in any form, so the whole server is left out as
        // Sealed.
        if (check.field == ExportField::Account && SealedValueCipher::IsSealed(check.text))
            return LeftOutEntry{groupName, server, false, check.field, ExportProblem::Sealed};
        if (auto problem = FieldProblem(check.text, check.maxLength))
            return LeftOutEntry{groupName, server, false, check.field, *problem};
    }
    return std::nullopt;
}

} // namespace

TextExportResult ExportImportText(const QList<ExportGroupEntry>& groups, PasswordChoice passwords)
{
    TextExportResult result;
    QString text;
    // A password still sealed is written as left out: the import asks for
    // it instead of storing the sealed text as the password.
    const QString omitted = QString::fromUtf16(kOmittedPassword);
    for (const ExportGroupEntry& entry : groups) {
        if (auto problem = GroupNameProblem(entry.group.name)) {
            // A group of three servers thus adds four entries to leftOut.
            LeftOutEntry group{entry.group.name, {}, true, ExportField::GroupName, *problem};
            result.leftOut << group;
            for (const tagServerItem& server : entry.servers)
                result.leftOut << LeftOutEntry{entry.group.name, server, false, ExportField::GroupName,
                                               *problem};
            continue;
        }
        text += entry.group.name + QStringLiteral("\r\n");
        ++result.groupsWritten;
        for (const tagServerItem& server : entry.servers) {
            if (auto problem = ServerProblem(entry.group.name, server, passwords)) {
                result.leftOut << *problem;
                continue;
            }
            text += server.name + u' ' + server.ip + u' ' + QString::number(server.port) + u' ' +
                    server.account + u' ' +
                    (passwords == PasswordChoice::Include && !SealedValueCipher::IsSealed(server.password)
                         ? server.password
                         : omitted) +
                    QStringLiteral("\r\n");
            ++result.serversWritten;
        }
    }
    // The UTF-8 byte-order mark is prefixed even when nothing was written.
    result.bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    return result;
}
