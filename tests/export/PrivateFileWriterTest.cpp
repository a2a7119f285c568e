// The export's file writing on real files: the mode from the start, an
// existing file replaced whole or not at all, a folder the user cannot write,
// names that are symbolic links (planted by another user or dangling).
#include "export/PrivateFileWriter.h"

#include "common/ForkedRun.h"
#include "PlantedLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Root writes regardless of permission bits: the write runs as "nobody".
bool BecomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    const gid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

} // namespace

TEST(PrivateFileWriter, NewAndReplacedFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(u"新文件.txt"_s);
    const PrivateFileResult created = WritePrivateFile(fresh, "secret one");
    ASSERT_TRUE(created.ok) << created.detail.toStdString();
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(Read(fresh), "secret one");

    // A file that was readable by everyone does not pass that on.
    const QString shared = dir.filePath(u"shared.txt"_s);
    Write(shared, "old content that is longer", 0644);
    ASSERT_TRUE(WritePrivateFile(shared, "secret two").ok);
    EXPECT_EQ(ModeOf(shared), 0600u);
    EXPECT_EQ(Read(shared), "secret two");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST(PrivateFileWriter, ReadOnlyFolderFailsAndKeepsTheExistingFile)
{
    QTemporaryDir base;
    ::chmod(QFile::encodeName(base.path()).constData(), 0755);
    const QString folder = base.filePath(u"只读"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + u"/导出.txt"_s;
    Write(path, "kept as it was", 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const std::optional<int> code = RunInChild(
        [&] {
            if (!BecomeOrdinaryUser())
                return 10;
            const PrivateFileResult result = WritePrivateFile(path, "new secret");
            if (result.ok)
                return 11;
            return result.error == QFileDevice::NoError ? 12 : 0;
        },
        30000);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(Read(path), "kept as it was");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PrivateFileWriter, PathThatIsAFolderFails)
{
    QTemporaryDir dir;
    const PrivateFileResult result = WritePrivateFile(dir.path(), "x");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error, QFileDevice::NoError);
}

namespace {

bool IsLink(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// Whatever a link points to, nothing is written through it: the victim's file
// keeps its content, a dangling link creates nothing, the link stays a link.
TEST(PrivateFileWriter, RefusesNamesThatAreSymbolicLinks)
{
    struct Row
    {
        const char* title;
        bool targetExists;
        bool otherUser; // planted by another uid in a shared sticky folder
    };
    const Row rows[] = {
        {"link to an existing file", true, false},
        {"dangling link", false, false},
        {"another user's link in a sticky folder", true, true},
        {"another user's dangling link in a sticky folder", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        if (row.otherUser && ::geteuid() != 0) {
            GTEST_LOG_(INFO) << "skipped: planting another user's link needs root";
            continue;
        }
        QTemporaryDir home;
        QTemporaryDir shared;
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), row.otherUser ? 01777 : 0700), 0);
        const QString victim = home.filePath(u"notes.txt"_s);
        if (row.targetExists)
            Write(victim, "my own notes", 0600);
        const QString link = shared.filePath(u"servers.txt"_s);
        ASSERT_TRUE(PlantLink(victim, link, row.otherUser));

        const PrivateFileResult result = WritePrivateFile(link, "server list with passwords");
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.symbolicLink);
        EXPECT_TRUE(IsLink(link));
        if (row.targetExists)
            EXPECT_EQ(Read(victim), "my own notes");
        else
            EXPECT_FALSE(QFile::exists(victim));
        EXPECT_EQ(QDir(shared.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                      .size(),
                  1)
            << "no temporary file left";
    }
}

TEST(PrivateFileWriter, DanglingLinkIsATakenName)
{
    QTemporaryDir dir;
    const QString free = dir.filePath(u"free.rdp"_s);
    const QString dangling = dir.filePath(u"web01.rdp"_s);
    ASSERT_TRUE(PlantLink(dir.filePath(u"nowhere/evil.desktop"_s), dangling, false));
    const QString file = dir.filePath(u"file.rdp"_s);
    Write(file, "x", 0600);
    EXPECT_FALSE(IsPathNameTaken(free));
    EXPECT_TRUE(IsPathNameTaken(dangling));
    EXPECT_TRUE(IsPathNameTaken(file));
}
