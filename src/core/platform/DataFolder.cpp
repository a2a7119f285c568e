#include "platform/DataFolder.h"

#include "platform/PlatformLog.h"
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

// Where installed programs live: data beside them would be shared by every
// user who may write there, root included.
bool IsSystemFolder(const QString& folder)
{
    for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/opt"}) {
        const QLatin1String prefix(system);
        if (folder == prefix || (folder.startsWith(prefix) && folder.at(prefix.size()) == u'/'))
            return true;
    }
    return false;
}

// Judges (and makes) one candidate; a refusal is noted.
bool IsSafeCandidate(const QString& dataFolder, int ownCount, DataFolder& result)
{
    const FolderCheck check = PrepareSafeFolder(dataFolder, ownCount);
    if (check.outcome == FolderCheck::Outcome::Refused)
        result.refused.push_back({dataFolder, check.folder, check.refusal});
    return check.outcome == FolderCheck::Outcome::Safe;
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
    DataFolder result;
    const QString beside = executableFolder + u'/' + name;
    // An existing dkdata keeps its data wherever it is; a new one is made
    // only in a folder of the copy's own.
    if ((IsWritableFolder(beside) ||
         (IsWritableFolder(executableFolder) && !IsSystemFolder(executableFolder))) &&
        IsSafeCandidate(beside, 1, result)) {
        qCInfo(lcPlatform) << "data folder beside the program:" << beside;
        result.path = beside;
        return result;
    }
    const QString fallback = userFolder + u'/' + name;
    if (IsSafeCandidate(fallback, 2, result) && MakePrivateFolder(fallback) && IsWritableFolder(fallback)) {
        qCInfo(lcPlatform) << "data folder in the user's folder:" << fallback << "(" << result.refused.size()
                           << "candidates refused)";
        result.path = fallback;
        return result;
    }
    qCInfo(lcPlatform) << "no data folder can be written; the last tried:" << fallback;
    result.unwritable = fallback;
    return result;
}

} // namespace platform
