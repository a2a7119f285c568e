/*
 * Resolves a path through symbolic links owned by the effective user, then opens where they end.
 * ReadLink gives OwnLinkTarget the text of each link, and OpenOwnFile opens the result with
 * O_NOFOLLOW. An fstat on the opened descriptor confirms that it is a regular file of this user. A
 * link that appears at the end after the walk makes the open fail instead of being followed.
 */
#include "platform/OwnFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 16;

} // namespace

std::optional<QByteArray> ReadLink(const QByteArray& link)
{
    // readlink writes no terminating zero. A result that fills all PATH_MAX bytes may be cut
    // short, so that size is refused, along with errors and empty targets.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(link.constData(), target.data(), static_cast<size_t>(target.size()));
    if (size <= 0 || size >= target.size())
        return std::nullopt;
    target.truncate(size);
    return target;
}

std::optional<QString> OwnLinkTarget(const QString& path)
{
    QByteArray current = QFile::encodeName(path);
    // depth runs 0 to kMaxLinks. A chain of 16 links still resolves, while the 17th link ends the
    // loop with nothing.
    for (int depth = 0; depth <= kMaxLinks; ++depth) {
        struct stat info = {};
        // A failed lstat, such as for a missing file, also ends the walk with the path as it
        // stands. This lets OpenOwnFile create that file with O_CREAT.
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return QFile::decodeName(current);
        if (info.st_uid != ::geteuid())
            return std::nullopt;
        const std::optional<QByteArray> target = ReadLink(current);
        if (!target)
            return std::nullopt;
        // A relative target is relative to the folder that holds the link.
        current = target->startsWith('/') ? *target : current.left(current.lastIndexOf('/') + 1) + *target;
    }
    return std::nullopt;
}

UniqueFd OpenOwnFile(const QString& path, int flags, mode_t mode, struct stat* info)
{
    const std::optional<QString> target = OwnLinkTarget(path);
    if (!target) {
        // EPERM stands for every way OwnLinkTarget can give nothing: another user's link, an
        // unreadable link, or a chain too long.
        errno = EPERM;
        return {};
    }
    UniqueFd fd(
        ::open(QFile::encodeName(*target).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.IsValid())
        return {};
    struct stat own = {};
    if (::fstat(fd.Get(), &own) != 0)
        return {};
    if (!S_ISREG(own.st_mode) || own.st_uid != ::geteuid()) {
        // A non-regular file gives EINVAL and another owner's regular file gives EPERM. In both
        // cases fd closes the descriptor as the function returns.
        errno = S_ISREG(own.st_mode) ? EPERM : EINVAL;
        return {};
    }
    if (info)
        *info = own;
    return fd;
}

} // namespace platform
