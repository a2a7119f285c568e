/*
 * Turns a TeamSource into libpq's keyword/value pairs, checking it first and leaving error
 * untouched when the pointer is null, and formats the source as a one-line description for logs
 * and users. A local socket sends the folder as host with TLS off. TCP joins the hosts with commas
 * under verify-full against the CA file. Both then share the port, credentials, timeout, search
 * path and keepalive settings.
 */
#include "teamstore/TeamSource.h"

#include <QFileInfo>

namespace teamstore {

std::vector<std::pair<QByteArray, QByteArray>> ConnectionParams(const TeamSource& source, QString* error)
{
    // Each failure returns an empty list, which callers take as unusable; error may be null.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::vector<std::pair<QByteArray, QByteArray>>{};
    };
    if (source.database.isEmpty() || source.user.isEmpty())
        return fail(QStringLiteral("团队服务器列表缺少数据库名或用户名。"));

    std::vector<std::pair<QByteArray, QByteArray>> params;
    if (source.transport == TeamSource::Transport::LocalSocket) {
        if (!QFileInfo(source.socketFolder).isAbsolute())
            return fail(QStringLiteral("本地套接字的目录必须是绝对路径。"));
        // libpq reads a host that starts with '/' as a socket folder, which is why an absolute
        // path is required.
        params.emplace_back("host", source.socketFolder.toUtf8());
        params.emplace_back("sslmode", "disable");
    } else {
        if (source.hosts.isEmpty())
            return fail(QStringLiteral("团队服务器列表缺少主机地址。"));
        for (const QString& host : source.hosts) {
            // A leading '/' would make libpq take a socket folder, a comma
            // another host.
            if (host.isEmpty() || host.startsWith(u'/') || host.contains(u','))
                return fail(QStringLiteral("主机地址“%1”无效。").arg(host));
        }
        if (source.caFile.isEmpty() || !QFileInfo(source.caFile).isFile())
            return fail(QStringLiteral("请选择用于验证数据库服务器证书的 CA 证书文件。"));
        params.emplace_back("host", source.hosts.join(u',').toUtf8());
        params.emplace_back("sslmode", "verify-full");
        params.emplace_back("sslrootcert", source.caFile.toUtf8());
        // With several hosts, libpq skips any host that does not accept writes, such as a standby
        // listed before the primary.
        if (source.hosts.size() > 1)
            params.emplace_back("target_session_attrs", "read-write");
    }
    params.emplace_back("port", QByteArray::number(source.port));
    params.emplace_back("dbname", source.database.toUtf8());
    params.emplace_back("user", source.user.toUtf8());
    // With no password given, libpq is left to find one through its other sources.
    if (!source.password.isEmpty())
        params.emplace_back("password", source.password.toUtf8());
    params.emplace_back("gssencmode", "disable");
    params.emplace_back("connect_timeout", QByteArray::number(source.connectTimeoutS));
    params.emplace_back("application_name", source.applicationName.toUtf8());
    params.emplace_back("client_encoding", "UTF8");
    // Every role finds the same tables, whatever schemas named after roles
    // the database has.
    params.emplace_back("options", "-c search_path=public");
    // A connection cut without a word (a network gone) is noticed within a
    // minute instead of the system's two hours.
    params.emplace_back("keepalives", "1");
    // The idle wait of 15 s plus 3 probes every 5 s means a silent peer is given up after about 30
    // s.
    params.emplace_back("keepalives_idle", "15");
    params.emplace_back("keepalives_interval", "5");
    params.emplace_back("keepalives_count", "3");
    return params;
}

QString DescribeSource(const TeamSource& source)
{
    const QString where = source.transport == TeamSource::Transport::LocalSocket ? source.socketFolder
                                                                                 : source.hosts.join(u',');
    // For example app@db1,db2:5432/team; over a local socket, the folder takes the place of the
    // host list.
    return QStringLiteral("%1@%2:%3/%4").arg(source.user, where).arg(source.port).arg(source.database);
}

} // namespace teamstore
