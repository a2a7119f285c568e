/*
 * Reads one .rdp file's decoded text into a server of a MigrateResult. SettingsOf turns each
 * "key:type:value" line into a lower-case key and its value, the first occurrence winning.
 * ReadText then takes the address, port, account, display and drive settings from that map. It
 * skips the file when nothing in it is recognized or it has no address.
 */
#include "migrate/RdpFileReader.h"

#include "import/ImportText.h"

#include <QHash>

#include <algorithm>

namespace {

// Setting names are plain ASCII words ("full address", "password 51").
bool IsKey(const QString& key)
{
    // Runs on the already lower-cased key, so upper-case letters in the file are accepted; any
    // other character, such as a hyphen, rejects the line.
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ' || c == u'_';
    });
}

// "key:type:value" → key (lower case) → value. Keys may hold spaces, values colons.
QHash<QString, QString> SettingsOf(const QString& text)
{
    QHash<QString, QString> settings;
    ImportLineReader lines(text);
    QStringView line;
    while (lines.Next(line)) {
        // In "full address:s:host:3390", the first colon ends the key and the second ends the
        // type, so the value "host:3390" keeps its colon. A line with fewer than two colons is
        // ignored.
        const qsizetype first = line.indexOf(u':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(u':', first + 1);
        if (second < 0)
            continue;
        const QString key = line.left(first).trimmed().toString().toLower();
        if (IsKey(key) && !settings.contains(key))
            settings.insert(key, line.mid(second + 1).trimmed().toString());
    }
    return settings;
}

// Missing or non-numeric values give the fallback, since toInt fails on an empty string.
int IntOf(const QHash<QString, QString>& settings, const QString& key, int fallback = 0)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QString RdpFileReader::LooseFilesGroup()
{
    return QStringLiteral("RDP 文件");
}

void RdpFileReader::ReadText(const QString& text, const QString& name, const QString& group,
                             MigrateResult& result)
{
    const QHash<QString, QString> settings = SettingsOf(text);
    if (settings.isEmpty()) {
        result.Skip(name, QStringLiteral("文件内容无法识别，不是远程桌面连接文件"));
        return;
    }
    QString address = settings.value(QStringLiteral("full address"));
    if (address.isEmpty())
        address = settings.value(QStringLiteral("alternate full address"));
    MigratedServer server;
    server.name = name;
    // 3389 when the setting is missing, not a number or outside 1..65535; it is set before
    // SplitAddress sees the address.
    server.port = IntOf(settings, QStringLiteral("server port"), 3389);
    if (server.port < 1 || server.port > 65535)
        server.port = 3389;
    SplitAddress(address, server.address, server.port);
    if (server.address.isEmpty()) {
        result.Skip(name, QStringLiteral("文件中没有服务器地址"));
        return;
    }
    server.account = settings.value(QStringLiteral("username"));
    const QString domain = settings.value(QStringLiteral("domain"));
    if (!domain.isEmpty() && !server.account.isEmpty() && !server.account.contains(u'\\') &&
        !server.account.contains(u'@'))
        server.account = domain + u'\\' + server.account;
    if (!settings.value(QStringLiteral("password 51")).isEmpty())
        result.Note(QStringLiteral("RDP 文件里的密码只能由保存它的 Windows 帐户解开，没有导入。"));

    // Dynamic resolution follows the window, whatever size the file names.
    const bool dynamic = IntOf(settings, QStringLiteral("dynamic resolution")) != 0;
    // Drives count as redirected when redirectdrives is non-zero or drivestoredirect names
    // anything.
    const bool drives = IntOf(settings, QStringLiteral("redirectdrives")) != 0 ||
                        !settings.value(QStringLiteral("drivestoredirect")).isEmpty();
    SetDisplay(server, dynamic ? 0 : IntOf(settings, QStringLiteral("desktopwidth")),
               dynamic ? 0 : IntOf(settings, QStringLiteral("desktopheight")),
               IntOf(settings, QStringLiteral("smart sizing")) != 0, drives);
    result.AddServer(group, std::move(server));
}
