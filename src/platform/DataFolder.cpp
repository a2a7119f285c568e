#include "platform/DataFolder.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace platform {
namespace {

// access() and not the mode bits: it also knows read-only mounts, ACLs and root.
bool IsWritableFolder(const QString& path)
{
    return QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString UserDataFolder()
{
    // A relative XDG_DATA_HOME is to be ignored; Qt 6.4 would take it as it is.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isRelativePath(xdg))
        return QDir::homePath() + QStringLiteral("/.local/share");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

DataFolder ResolveDataFolder(const QString& executableFolder, const QString& userFolder, const QString& name)
{
    const QString beside = executableFolder + u'/' + name;
    if (IsWritableFolder(executableFolder) || IsWritableFolder(beside))
        return {beside, {}};
    const QString fallback = userFolder + u'/' + name;
    if (MakePrivateFolder(fallback) && IsWritableFolder(fallback))
        return {fallback, {}};
    return {{}, fallback};
}

} // namespace platform
