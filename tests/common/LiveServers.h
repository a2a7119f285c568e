#pragma once

// The accounts of the loopback test servers that scripts/test-server starts
// (FreeRDP's shadow server with NLA, and xrdp), from the variables it prints.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace testcommon {

struct LiveServer
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    // What the desktop shows where no window is.
    QColor background;
};

// The server of DESKLOOM_<prefix>_HOST, _PORT, _USER, _PASSWORD and
// _BACKGROUND (prefix "SHADOW" or "XRDP"); none when the server is not running.
inline std::optional<LiveServer> ServerFromEnv(const char* prefix)
{
    const auto get = [prefix](const char* key) {
        return qEnvironmentVariable(QByteArray("DESKLOOM_") + prefix + "_" + key);
    };
    LiveServer s;
    s.host = get("HOST");
    s.port = get("PORT").toInt();
    s.user = get("USER");
    s.password = get("PASSWORD");
    s.background = QColor(QStringLiteral("#") + get("BACKGROUND"));
    if (s.host.isEmpty() || s.port == 0 || s.user.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace testcommon
