#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
constexpr int kOpenFolders = 16;

int TightenEntry(const char* path, const struct stat* st, int type, FTW*)
{
    if (type == FTW_SL || type == FTW_SLN || st->st_uid != ::geteuid())
        return 0;
    if ((type == FTW_D || type == FTW_DP || type == FTW_F) && (st->st_mode & kOthersBits))
        ::chmod(path, st->st_mode & 07777 & ~kOthersBits);
    return 0;
}

} // namespace

bool MakePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno == ENOENT) {
        // A missing parent: the parents the usual way, the folder itself private.
        if (QDir().mkpath(QFileInfo(path).absolutePath()))
            ::mkdir(native.constData(), 0700);
    }
    // A link to a folder elsewhere is the user's choice and is followed.
    struct stat st
    {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & kOthersBits))
        ::chmod(native.constData(), st.st_mode & 07777 & ~kOthersBits);
    return true;
}

void TightenPrivateTree(const QString& path)
{
    // FTW_PHYS: links are reported as links, never followed.
    ::nftw(QFile::encodeName(path).constData(), TightenEntry, kOpenFolders, FTW_PHYS);
}

} // namespace platform
