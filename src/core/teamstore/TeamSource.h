#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace teamstore {

// How a team source is reached: one or more hosts (a standby after the
// primary: the first that takes writes is used), or the folder of a local
// socket. Over TCP the server's certificate is always checked against the
// chosen CA and the host name (libpq's verify-full); there is no other mode.
struct TeamSource
{
    enum class Transport
    {
        Tls,         // hosts over TCP with verify-full against caFile
        LocalSocket, // socketFolder; the kernel vouches for the peer
    };

    QString name; // what the user calls it
    Transport transport = Transport::Tls;
    QStringList hosts;
    int port = 5432;
    QString socketFolder;
    QString caFile;
    QString database;
    QString user;
    QString password;         // in memory only
    int connectTimeoutS = 10; // per host
    QString applicationName = QStringLiteral("deskloom");
};

// libpq's keyword/value pairs for the source, or an empty list with `error`
// set when the description cannot be used (no host, no CA file, …).
std::vector<std::pair<QByteArray, QByteArray>> ConnectionParams(const TeamSource& source, QString* error);

// The source as a user would look for it: user@host:port/database.
QString DescribeSource(const TeamSource& source);

} // namespace teamstore
