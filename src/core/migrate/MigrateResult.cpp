/*
 * Collects what a migration read into groups of servers, matched by exact name and kept in order
 * of first appearance. Each server goes through AddServer, which applies the text import's column
 * bounds; Merge sends another result's servers through it again. Fail empties the collected
 * content and keeps only the problem and message. The free helpers turn a source's display
 * settings, address text and nested group names into the values the stored server needs.
 */
#include "migrate/MigrateResult.h"

#include "import/ImportParser.h"

#include <algorithm>

void MigrateResult::AddServer(const QString& groupName, MigratedServer server)
{
    // The address stands in for a missing name before the bounds are checked.
    if (server.name.isEmpty())
        server.name = server.address;
    // The same bounds as the text import: nothing longer than its column.
    if (groupName.size() > kMaxImportNameLength || server.name.size() > kMaxImportNameLength ||
        server.address.size() > kMaxImportFieldLength || server.account.size() > kMaxImportFieldLength ||
        server.password.size() > kMaxImportPasswordLength) {
        // The skipped entry is labelled by at most the first 40 characters of the name.
        Skip(server.name.left(40), QStringLiteral("名称、地址、账号或密码过长"));
        return;
    }
    // Case-sensitive exact match; a new name opens a group at the end of the list.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const MigratedGroup& g) { return g.name == groupName; });
    if (it == groups.end()) {
        groups.push_back({groupName, {}});
        // Taken after push_back, because push_back can move the elements and leave the old
        // iterator invalid.
        it = std::prev(groups.end());
    }
    it->servers.push_back(std::move(server));
}

void MigrateResult::Note(const QString& note)
{
    // Repeated notes are dropped, and the first occurrence keeps its place.
    if (!notes.contains(note))
        notes << note;
}

void MigrateResult::Fail(MigrateProblem kind, const QString& message)
{
    // Anything gathered before the failure is discarded, so a failed result offers nothing to
    // import.
    groups.clear();
    skipped.clear();
    notes.clear();
    problem = kind;
    error = message;
}

void MigrateResult::Merge(MigrateResult other)
{
    // Servers are added one by one, so groups of the same name merge and the bounds apply again.
    for (MigratedGroup& group : other.groups) {
        for (MigratedServer& server : group.servers)
            AddServer(group.name, std::move(server));
    }
    skipped.insert(skipped.end(), other.skipped.begin(), other.skipped.end());
    for (const QString& note : other.notes)
        Note(note);
}

int MigrateResult::ServerCount() const
{
    int count = 0;
    for (const MigratedGroup& group : groups)
        count += static_cast<int>(group.servers.size());
    return count;
}

int MigrateResult::LackingCredentials() const
{
    int count = 0;
    for (const MigratedGroup& group : groups)
        count +=
            static_cast<int>(std::count_if(group.servers.begin(), group.servers.end(),
                                           [](const MigratedServer& s) { return s.LacksCredentials(); }));
    return count;
}

void MigrateResult::FillCredentials(const QString& account, const QString& password)
{
    for (MigratedGroup& group : groups) {
        for (MigratedServer& server : group.servers) {
            // Only empty fields are filled; a server keeps an account or password its file gave.
            if (server.account.isEmpty())
                server.account = account;
            if (server.password.isEmpty())
                server.password = password;
        }
    }
}

QString MigrateProblemText(MigrateProblem problem)
{
    switch (problem) {
    case MigrateProblem::None:
        return {};
    case MigrateProblem::Unreadable:
        return QStringLiteral("文件无法读取");
    case MigrateProblem::NotAFile:
        return QStringLiteral("这不是普通文件（可能是管道或设备），没有读取");
    case MigrateProblem::TooLarge:
        return QStringLiteral("文件过大，不是连接文件");
    case MigrateProblem::Empty:
        return QStringLiteral("文件是空的，没有任何内容");
    case MigrateProblem::UnacceptedXml:
        return QStringLiteral("文件使用了不接受的 XML 功能（DTD 或实体引用），为安全起见没有读取");
    case MigrateProblem::TooDeep:
        return QStringLiteral("文件的分组嵌套过深，没有读取任何内容");
    case MigrateProblem::UnknownType:
        return QStringLiteral("不认识这种文件");
    // These kinds give an empty text, the same as None.
    case MigrateProblem::Broken:
    case MigrateProblem::NotThisFormat:
    case MigrateProblem::NeedsFilePassword:
    case MigrateProblem::WrongFilePassword:
    case MigrateProblem::KdfTooCostly:
        break;
    }
    return {};
}

void SetDisplay(MigratedServer& server, std::int32_t width, std::int32_t height, bool smartSizing,
                bool redirectDrives)
{
    // A size is used only when both sides are positive. Otherwise the server follows the tab's
    // size, as text-imported servers do.
    if (width > 0 && height > 0) {
        server.width = width;
        server.height = height;
        server.config = ServerConfig::kCustomResolution |
                        (smartSizing ? ServerConfig::kScaleProportional : ServerConfig::kScaleActualSize);
    } else {
        server.width = -1;
        server.height = -1;
        server.config = ServerConfig::kImported;
    }
    // Drive redirection is added on top of either display choice.
    if (redirectDrives)
        server.config |= ServerConfig::kRedirectDrives;
}

void SplitAddress(const QString& text, QString& host, std::int32_t& port)
{
    const QString address = text.trimmed();
    QString portText;
    // "[fe80::1]:3390" gives host "fe80::1" and port 3390. With no closing bracket the whole
    // trimmed text becomes the host.
    if (address.startsWith(u'[')) {
        // "[v6]" or "[v6]:port"
        const qsizetype close = address.indexOf(u']');
        if (close < 0) {
            host = address;
            return;
        }
        host = address.mid(1, close - 1);
        if (address.mid(close + 1).startsWith(u':'))
            portText = address.mid(close + 2);
    } else if (address.count(u':') == 1) {
        const qsizetype colon = address.indexOf(u':');
        host = address.left(colon);
        portText = address.mid(colon + 1);
    } else {
        // No colon, or a bare IPv6 address whose colons are not a port.
        host = address;
    }
    bool ok = false;
    const int value = portText.toInt(&ok);
    // `port` changes only for a number from 1 to 65535, so "pc1:0" or "pc1" keeps the caller's
    // port while the host is still set.
    if (ok && value >= 1 && value <= 65535)
        port = value;
}

QString FlattenGroupPath(const QStringList& levels)
{
    QStringList parts;
    for (const QString& level : levels) {
        // {" A ", "", "B"} becomes "A / B": each level is trimmed and empty levels are dropped.
        const QString trimmed = level.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(QStringLiteral(" / "));
}
