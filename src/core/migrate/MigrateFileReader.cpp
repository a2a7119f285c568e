/*
 * Reads a chosen migration file through one non-blocking descriptor, rejects anything that is not
 * a regular file or is over maxSize, and reads it whole into a buffer. The buffer starts one byte
 * above the size fstat reported and grows to at most maxSize + 1. Filling that last byte shows the
 * file is too large. IsBlankFile then turns a file holding only white space into
 * MigrateProblem::Empty.
 */
#include "migrate/MigrateFileReader.h"

#include "platform/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UniqueFd;

MigrateFileBytes ReadMigrateFile(const QString& path, qint64 maxSize)
{
    const QByteArray native = QFile::encodeName(path);
    // A path that encodes to no bytes cannot be opened and counts as Unreadable.
    if (native.isEmpty())
        return {{}, MigrateProblem::Unreadable};
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsValid())
        return {{}, MigrateProblem::Unreadable};
    struct stat info = {};
    if (::fstat(fd.Get(), &info) != 0)
        return {{}, MigrateProblem::Unreadable};
    if (!S_ISREG(info.st_mode))
        return {{}, MigrateProblem::NotAFile};
    // Checked before allocating, so an oversized file never gets a buffer of its size.
    if (info.st_size > maxSize)
        return {{}, MigrateProblem::TooLarge};

    // The file may grow while it is read: one byte past the limit tells.
    QByteArray bytes(static_cast<qsizetype>(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // The buffer grows only when a read has filled it. With maxSize 1048576 it stops growing
        // at 1048577 bytes, so filling it means the file passed the limit.
        if (filled == bytes.size()) {
            if (bytes.size() > maxSize)
                return {{}, MigrateProblem::TooLarge};
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, maxSize + 1));
        }
        const ssize_t n = ::read(fd.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        // A read cut short by a signal is retried, not treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {{}, MigrateProblem::Unreadable};
        if (n == 0)
            break;
        filled += n;
    }
    // Covers the last read that filled byte maxSize + 1 before end of file was seen.
    if (filled > maxSize)
        return {{}, MigrateProblem::TooLarge};
    bytes.truncate(filled);
    if (IsBlankFile(bytes))
        return {{}, MigrateProblem::Empty};
    return {std::move(bytes), MigrateProblem::None};
}

bool IsBlankFile(const QByteArray& bytes)
{
    QByteArrayView rest(bytes);
    // At most one mark is stripped.
    for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (rest.startsWith(mark)) {
            rest = rest.sliced(qstrlen(mark));
            break;
        }
    }
    // UTF-16 white space has zero bytes between the characters.
    for (const char c : rest) {
        // Zero bytes count as white space, so a file of zero bytes alone is blank too.
        if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}
