/*
 * Reads one Remmina profile file into a server of a MigrateResult. ProfileOf collects the
 * key/value pairs of the [remmina] section. ReadText checks that the profile is RDP and has an
 * address, then builds the account. SetResolution picks the screen size from the newer
 * width/height keys, the older "resolution" key and the mode. The group comes from the profile's
 * slash-separated group path.
 */
#include "migrate/RemminaReader.h"

#include "import/ImportText.h"

#include <QFileInfo>
#include <QHash>

#include <optional>

namespace {

// The keys of the [remmina] section (lower case) and their values.
std::optional<QHash<QString, QString>> ProfileOf(const QString& text)
{
    // Stays empty until a [remmina] header is seen, so a file without one gives no profile, while
    // a header with no keys gives an empty map.
    std::optional<QHash<QString, QString>> profile;
    bool inProfile = false;
    ImportLineReader lines(text);
    QStringView line;
    while (lines.Next(line)) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            // Any other section header stops collection. A later [remmina] section adds to the
            // same map, where a repeated key replaces the earlier value.
            inProfile = trimmed.compare(u"[remmina]", Qt::CaseInsensitive) == 0;
            if (inProfile && !profile)
                profile.emplace();
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        // Skips lines with no '=' or with '=' first, and comment lines starting with '#' or ';'.
        if (!inProfile || equals <= 0 || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        profile->insert(trimmed.left(equals).trimmed().toString().toLower(),
                        trimmed.mid(equals + 1).trimmed().toString());
    }
    return profile;
}

int IntOf(const QHash<QString, QString>& profile, const QString& key, int fallback)
{
    bool ok = false;
    const int value = profile.value(key).toInt(&ok);
    return ok ? value : fallback;
}

// Remmina's resolution modes: 0 its own size, 1 the client's screen, 2 the
// first window size. Older profiles have no mode: a size means its own.
void SetResolution(const QHash<QString, QString>& profile, MigratedServer& server)
{
    int width = IntOf(profile, QStringLiteral("resolution_width"), 0);
    int height = IntOf(profile, QStringLiteral("resolution_height"), 0);
    const QString old = profile.value(QStringLiteral("resolution"));
    // Older profiles keep "1280x800" in one key, which splits at 'x' into 1280 and 800. It is used
    // only when no positive resolution_width is set.
    if (width <= 0 && old.contains(u'x')) {
        width = old.section(u'x', 0, 0).toInt();
        height = old.section(u'x', 1, 1).toInt();
    }
    // -1 means there is no mode, which keeps the size just like mode 0; modes 1 and 2 pass 0 by 0
    // so the session follows the window.
    const int mode = IntOf(profile, QStringLiteral("resolution_mode"), -1);
    if (mode > 0)
        width = height = 0;
    SetDisplay(server, width, height, false, false);
}

} // namespace

QString RemminaReader::UngroupedGroup()
{
    return QStringLiteral("Remmina");
}

void RemminaReader::ReadText(const QString& text, const QString& fileName, MigrateResult& result)
{
    const auto profile = ProfileOf(text);
    if (!profile) {
        result.Skip(fileName, QStringLiteral("文件中没有 [remmina] 连接设置"));
        return;
    }
    MigratedServer server;
    server.name = profile->value(QStringLiteral("name"));
    // "office.pc.remmina" gives "office.pc", since completeBaseName drops only the last suffix.
    if (server.name.isEmpty())
        server.name = QFileInfo(fileName).completeBaseName();
    const QString protocol = profile->value(QStringLiteral("protocol"));
    // The match ignores case, so "rdp" is taken; any other protocol is skipped with its name in
    // the reason.
    if (protocol.compare(u"RDP", Qt::CaseInsensitive) != 0) {
        result.Skip(server.name, protocol.isEmpty()
                                     ? QStringLiteral("没有写明连接协议，未导入")
                                     : QStringLiteral("%1 连接不是远程桌面，未导入").arg(protocol));
        return;
    }
    SplitAddress(profile->value(QStringLiteral("server")), server.address, server.port);
    if (server.address.isEmpty()) {
        result.Skip(server.name, QStringLiteral("缺少服务器地址"));
        return;
    }
    server.account = profile->value(QStringLiteral("username"));
    const QString domain = profile->value(QStringLiteral("domain"));
    // Only a user name without a backslash gets the domain in front.
    if (!domain.isEmpty() && !server.account.isEmpty() && !server.account.contains(u'\\'))
        server.account = domain + u'\\' + server.account;
    if (!profile->value(QStringLiteral("password")).isEmpty())
        result.Note(QStringLiteral("Remmina 的密码用它本机的密钥加密，没有导入。"));
    SetResolution(*profile, server);
    // A path such as "A/B" is split at '/' and flattened; an empty result puts the server in the
    // Remmina group.
    QString group = FlattenGroupPath(profile->value(QStringLiteral("group")).split(u'/'));
    if (group.isEmpty())
        group = UngroupedGroup();
    result.AddServer(group, std::move(server));
}
