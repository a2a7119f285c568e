#include "platform/IniFile.h"

#include "platform/IniText.h"
#include "platform/OwnFile.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Temporary files are "<name>.dktmp-<writer pid>-XXXXXX": the name tells our
// own leftovers from anything else in the folder, the pid whether their
// writer still runs.
constexpr char kTempMarker[] = ".dktmp-";

// Removes a file on scope exit unless it was kept.
class TemporaryPath
{
public:
    explicit TemporaryPath(QByteArray path) : m_path(std::move(path)) {}
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    ~TemporaryPath()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    const char* Get() const { return m_path.constData(); }
    void Keep() { m_path.clear(); }

private:
    QByteArray m_path;
};

// The writer pid of one of our temporary file names, or 0.
pid_t WriterOf(const QString& fileName, const QString& prefix)
{
    if (!fileName.startsWith(prefix))
        return 0;
    const QStringView rest = QStringView(fileName).sliced(prefix.size());
    const qsizetype dash = rest.indexOf(u'-');
    // mkostemp fills exactly six characters.
    if (dash <= 0 || rest.size() - dash - 1 != 6)
        return 0;
    bool ok = false;
    const long pid = rest.first(dash).toLong(&ok);
    return ok && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

IniFile::Content IniFile::Load() const
{
    if (m_path.isEmpty())
        return {State::NotOurs, {}};
    // Without O_NONBLOCK a pipe would block the open until a writer comes.
    struct stat info = {};
    UniqueFd fd = OpenOwnFile(m_path, O_RDONLY | O_NONBLOCK, 0, &info);
    if (!fd.IsValid())
        return {errno == ENOENT ? State::Missing : State::NotOurs, {}};
    if (info.st_size > kMaxSize)
        return {State::NotOurs, {}};

    // The file may grow while it is read: one byte more than allowed tells.
    QByteArray bytes(kMaxSize + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {State::NotOurs, {}};
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > kMaxSize)
        return {State::NotOurs, {}};
    bytes.truncate(filled);
    bytes.squeeze();
    return {State::Loaded, std::move(bytes)};
}

std::optional<QString> IniFile::Read(QStringView section, QStringView key) const
{
    const Content content = Load();
    if (content.state != State::Loaded)
        return std::nullopt;
    return IniValue(content.bytes, section, key);
}

bool IniFile::Write(QStringView section, QStringView key, QStringView value) const
{
    return WriteValue(section, key, value).has_value();
}

std::optional<QByteArray> IniFile::WriteValue(QStringView section, QStringView key, QStringView value) const
{
    const Content current = Load();
    if (current.state == State::NotOurs)
        return std::nullopt;
    if (current.state == State::Loaded) {
        // A file without its write bit is read-only even for root.
        QFileInfo info(m_path);
        if (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))
            return std::nullopt;
    }
    QByteArray next = IniWithValue(current.bytes, section, key, value);
    // A file we could not read back next time is not written either.
    if (next.size() > kMaxSize)
        return std::nullopt;
    const QString target = WriteTarget();
    if (target.isEmpty())
        return std::nullopt;
    RemoveStaleTemporaries(target);
    if (!Replace(target, next))
        return std::nullopt;
    return next;
}

QString IniFile::WriteTarget() const
{
    // A settings file kept elsewhere behind the user's own link stays there.
    return OwnLinkTarget(m_path).value_or(QString());
}

bool IniFile::Replace(const QString& path, const QByteArray& content)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray pattern = target + kTempMarker + QByteArray::number(::getpid()) + "-XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    TemporaryPath temp(pattern);
    // Only the user reads the settings, whatever the umask says.
    if (::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd.Get(), content) ||
        ::fsync(fd.Get()) != 0 || ::close(fd.Release()) != 0)
        return false;
    if (::rename(temp.Get(), target.constData()) != 0)
        return false;
    temp.Keep();
    // Make the rename itself durable; a failure here no longer loses data.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.IsValid())
        ::fsync(dir.Get());
    return true;
}

void IniFile::RemoveStaleTemporaries() const
{
    if (const QString target = WriteTarget(); !target.isEmpty())
        RemoveStaleTemporaries(target);
}

void IniFile::RemoveStaleTemporaries(const QString& path)
{
    const QFileInfo file(path);
    const QString prefix = file.fileName() + QLatin1String(kTempMarker);
    const QDir folder = file.absoluteDir();
    const QStringList names = folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const pid_t writer = WriterOf(name, prefix);
        // A writer that still runs (this process included) may be about to rename it.
        if (writer == 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat info = {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

} // namespace platform
