#include "import/ImportRunner.h"

#include "import/ImportLog.h"
#include "import/ImportParser.h"
#include "import/ImportSink.h"
#include "import/ImportText.h"

#include <optional>

namespace {

bool HasSpace(QStringView line)
{
    // Only the space decides; a tab does not make a line a server line.
    return line.contains(u' ');
}

// A group line whose name fits its column; longer ones are not imported.
bool FitsGroupName(QStringView line)
{
    return line.size() <= kMaxImportNameLength;
}

bool IsOmittedPassword(const QString& password)
{
    return password == QStringView(kOmittedPasswordMark);
}

// Creates the server of a server line in `group`; true when the sink created it.
bool ImportServer(QStringView line, const tagGroupItem& group, const QString& omittedPassword,
                  ImportSink& sink)
{
    tagServerItem server;
    server.gid = group.id;
    server.groupTreeItem = group.treeItem;
    server.groupListItem = group.listItem;
    if (!ParseServerLine(line, server))
        return false;
    // A password the export left out: sending the mark would be a failed
    // logon, which can lock the account.
    if (IsOmittedPassword(server.password)) {
        if (omittedPassword.isEmpty())
            return false;
        server.password = omittedPassword;
    }
    // Imported servers take the size of the tab and follow it in real time.
    server.width = -1;
    server.height = -1;
    server.config = ServerConfig::kImported;
    server.flag = 0;
    return sink.CreateServer(server);
}

std::int64_t ImportGroupLines(ImportLineReader& lines, ImportSink& sink)
{
    std::int64_t count = 0;
    QStringView line;
    while (lines.Next(line)) {
        if (line.isEmpty() || !FitsGroupName(line) || HasSpace(line) || sink.FindGroup(line))
            continue;
        if (sink.CreateGroup(line))
            ++count;
        else if (sink.StoreFailed())
            break;
    }
    return count;
}

std::int64_t ImportServerLines(ImportLineReader& lines, const tagGroupItem& target,
                               const QString& omittedPassword, ImportSink& sink)
{
    std::int64_t count = 0;
    QStringView line;
    while (lines.Next(line)) {
        if (!HasSpace(line))
            continue;
        if (ImportServer(line, target, omittedPassword, sink))
            ++count;
        else if (sink.StoreFailed())
            break;
    }
    return count;
}

std::int64_t ImportMixedLines(ImportLineReader& lines, const QString& omittedPassword, ImportSink& sink)
{
    std::int64_t count = 0;
    // Server lines belong to the group named last; before the first group
    // line, and after a group that could not be created, they are skipped.
    std::optional<tagGroupItem> current;
    QStringView line;
    while (lines.Next(line)) {
        if (line.isEmpty())
            continue;
        if (HasSpace(line)) {
            if (current && current->id > 0 && ImportServer(line, *current, omittedPassword, sink))
                ++count;
            else if (sink.StoreFailed())
                break;
            continue;
        }
        if (!FitsGroupName(line)) {
            // A group name too long to import leaves its servers without a group.
            current.reset();
            continue;
        }
        current = sink.FindGroup(line);
        if (current)
            continue;
        current = sink.CreateGroup(line);
        if (current)
            ++count;
        else if (sink.StoreFailed())
            break;
    }
    return count;
}

} // namespace

std::int64_t RunImport(ImportMode mode, const QString& path, const tagGroupItem& targetGroup,
                       ImportSink& sink, const QString& omittedPassword)
{
    return RunImportText(mode, ReadImportText(path), targetGroup, sink, omittedPassword);
}

std::int64_t RunImportText(ImportMode mode, QStringView text, const tagGroupItem& targetGroup,
                           ImportSink& sink, const QString& omittedPassword)
{
    ImportLineReader lines(text);
    std::int64_t count = 0;
    switch (mode) {
    case ImportGroups:
        count = ImportGroupLines(lines, sink);
        break;
    case ImportServers:
        count = ImportServerLines(lines, targetGroup, omittedPassword, sink);
        break;
    case ImportMixed:
        count = ImportMixedLines(lines, omittedPassword, sink);
        break;
    }
    const std::int64_t unsaved = sink.Finish();
    qCInfo(lcImport) << "import (mode" << int(mode) << ") took" << count << "entries," << unsaved
                     << "of them could not be saved";
    return count - unsaved;
}

std::int64_t CountOmittedPasswords(ImportMode mode, QStringView text)
{
    if (mode != ImportServers && mode != ImportMixed)
        return 0;
    ImportLineReader lines(text);
    // In the mixed mode server lines count once a group line is above them,
    // as the import takes them.
    bool inGroup = mode == ImportServers;
    std::int64_t count = 0;
    QStringView line;
    while (lines.Next(line)) {
        if (line.isEmpty())
            continue;
        if (!HasSpace(line)) {
            if (mode == ImportMixed)
                inGroup = FitsGroupName(line);
            continue;
        }
        tagServerItem server;
        if (inGroup && ParseServerLine(line, server) && IsOmittedPassword(server.password))
            ++count;
    }
    return count;
}
