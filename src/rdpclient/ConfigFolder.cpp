#include "rdpclient/ConfigFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace rdpclient {

namespace {
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

bool PrepareConfigFolder(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        // Created with its mode rather than tightened afterwards.
        if (!QDir().mkpath(info.absolutePath()) || !QDir().mkdir(path, kFolderMode)) {
            return false;
        }
    }
    return QFile::setPermissions(path, kFolderMode);
}

void TightenConfigFolder(const QString& path)
{
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink()) {
        return;
    }
    QFile::setPermissions(path, kFolderMode);
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink()) {
            continue;
        }
        QFile::setPermissions(entry.filePath(), entry.isDir() ? kFolderMode : kFileMode);
    }
}

} // namespace rdpclient
