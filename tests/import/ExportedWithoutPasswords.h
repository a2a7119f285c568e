#pragma once

#include "export/TextExport.h"

#include <QByteArray>

// What the export writes for group "华东" with servers "web" and "db"
// (account CORP\ops) when the user leaves the passwords out.
inline QByteArray ExportedWithoutPasswords()
{
    ExportGroupEntry entry;
    entry.group.id = 1;
    entry.group.name = QStringLiteral("华东");
    for (const char* name : {"web", "db"}) {
        tagServerItem server;
        server.name = QLatin1String(name);
        server.ip = QStringLiteral("10.0.0.1");
        server.port = 3389;
        server.account = QStringLiteral("CORP\\ops");
        server.password = QStringLiteral("原密码");
        entry.servers << server;
    }
    return ExportImportText({entry}, PasswordChoice::LeaveOut).bytes;
}
