#include "export/PrivateFileWriter.h"

#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;
using platform::WriteAll;

namespace {

PrivateFileResult Failure(QFileDevice::FileError error, int code)
{
    return {false, error, QString::fromLocal8Bit(std::strerror(code))};
}

QFileDevice::FileError WriteErrorOf(int code)
{
    return code == ENOSPC || code == EDQUOT ? QFileDevice::ResourceError : QFileDevice::WriteError;
}

// The temporary file beside the target until it is renamed over it; gone
// again unless it was.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QString& target)
    {
        const QFileInfo info(target);
        m_path = QFile::encodeName(info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".XXXXXX")));
        // Created new (O_EXCL), so it cannot be a link someone left in the
        // way; mkostemp makes it owner-only before anything is written.
        m_fd.Reset(::mkostemp(m_path.data(), O_CLOEXEC));
        m_created = m_fd.IsValid();
    }
    ~TemporaryFile()
    {
        if (m_created && !m_renamed)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return m_fd.Get(); }
    bool Close() { return ::close(m_fd.Release()) == 0; }
    // rename() replaces the name itself: a link put there meanwhile is
    // replaced, never followed.
    bool RenameTo(const QByteArray& target)
    {
        m_renamed = ::rename(m_path.constData(), target.constData()) == 0;
        return m_renamed;
    }

private:
    QByteArray m_path;
    UniqueFd m_fd;
    bool m_created = false;
    bool m_renamed = false;
};

} // namespace

PrivateFileResult WritePrivateFile(const QString& path, QByteArrayView bytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat existing = {};
    if (native.isEmpty())
        return Failure(QFileDevice::OpenError, ENOENT);
    if (::lstat(native.constData(), &existing) == 0) {
        // Whatever a link points to (a file of someone else's, or a name
        // that does not exist yet), writing through it is not ours to do.
        if (S_ISLNK(existing.st_mode)) {
            PrivateFileResult refused = Failure(QFileDevice::OpenError, ELOOP);
            refused.symbolicLink = true;
            return refused;
        }
        if (!S_ISREG(existing.st_mode))
            return Failure(QFileDevice::OpenError, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    } else if (errno != ENOENT) {
        return Failure(QFileDevice::OpenError, errno);
    }

    TemporaryFile temporary(path);
    if (temporary.Fd() < 0)
        return Failure(QFileDevice::OpenError, errno);
    // mkostemp's 0600 may be narrowed by the umask; the owner keeps both.
    if (::fchmod(temporary.Fd(), S_IRUSR | S_IWUSR) != 0)
        return Failure(QFileDevice::PermissionsError, errno);
    if (!WriteAll(temporary.Fd(), bytes) || ::fsync(temporary.Fd()) != 0)
        return Failure(WriteErrorOf(errno), errno);
    if (!temporary.Close())
        return Failure(WriteErrorOf(errno), errno);
    if (!temporary.RenameTo(native))
        return Failure(QFileDevice::RenameError, errno);
    return {true, QFileDevice::NoError, {}};
}

bool IsPathNameTaken(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}
