#include "platform/IniFile.h"

#include "common/ForkedRun.h"
#include "common/TempFolder.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

TEST(IniFile, ReadsWithProfileSemantics)
{
    TempFolder dir;
    dir.Write("a.ini", "; comment\r\n"
                       "[SySet]\r\n"
                       "  IsMax  =  yes  \r\n"
                       "quoted=\"  spaced  \"\r\n"
                       "single='x'\r\n"
                       "half=\"open\r\n"
                       "empty=\r\n"
                       "novalue\r\n"
                       "[other]\n"
                       "ismax=0\n"
                       "[syset]\n"
                       "late=1\n");
    IniFile ini(dir.File("a.ini"));
    struct Case
    {
        const char16_t* section;
        const char16_t* key;
        std::optional<QString> expected;
    } cases[] = {
        {u"syset", u"ismax", QStringLiteral("yes")},
        {u"SYSET", u"ISMAX", QStringLiteral("yes")},
        {u"syset", u"quoted", QStringLiteral("  spaced  ")},
        {u"syset", u"single", QStringLiteral("x")},
        {u"syset", u"half", QStringLiteral("\"open")},
        {u"syset", u"empty", QString()},
        {u"syset", u"novalue", std::nullopt},
        {u"other", u"ismax", QStringLiteral("0")},
        {u"syset", u"late", std::nullopt}, // only the first section of a name counts
        {u"missing", u"ismax", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QString> value = ini.Read(c.section, c.key);
        EXPECT_EQ(value.has_value(), c.expected.has_value()) << QString::fromUtf16(c.key).toStdString();
        if (value && c.expected) {
            EXPECT_EQ(*value, *c.expected) << QString::fromUtf16(c.key).toStdString();
        }
    }
    EXPECT_FALSE(IniFile(dir.File("none.ini")).Read(u"syset", u"ismax"));
}

TEST(IniFile, WritesCreateAndReplaceWhileKeepingEverythingElse)
{
    TempFolder dir;
    IniFile ini(dir.File("c.ini"));
    ASSERT_TRUE(ini.Write(u"syset", u"ismax", u"1"));
    EXPECT_EQ(dir.Read("c.ini"), QByteArray("[syset]\nismax=1\n"));

    dir.Write("c.ini", "; keep me\r\n[syset]\r\nIsMax=0\r\nmode=1\r\n\r\n[rdpset]\r\nwidth=5\r\n");
    ASSERT_TRUE(ini.Write(u"SYSET", u"ismax", u"1"));
    ASSERT_TRUE(ini.Write(u"syset", u"rcwnd", u"00"));
    ASSERT_TRUE(ini.Write(u"fullset", u"left", QString::fromUtf8("左")));
    EXPECT_EQ(dir.Read("c.ini"), QByteArray("; keep me\r\n[syset]\r\nismax=1\r\nmode=1\r\nrcwnd=00\r\n\r\n"
                                            "[rdpset]\r\nwidth=5\r\n[fullset]\r\nleft=\xE5\xB7\xA6\r\n"));
    EXPECT_EQ(ini.Read(u"fullset", u"left"), QString::fromUtf8("左"));
}

// A file whose last line ends in a bare carriage return is a CRLF file that
// lost its last line feed: written twice, it looks the same both times.
TEST(IniFile, LineEndsDoNotChangeBetweenWrites)
{
    TempFolder dir;
    dir.Write("cr.ini", "[t]\nx=1\r");
    IniFile ini(dir.File("cr.ini"));
    ASSERT_TRUE(ini.Write(u"s", u"k", u"v"));
    const QByteArray once = dir.Read("cr.ini");
    EXPECT_EQ(once, QByteArray("[t]\nx=1\r\n[s]\r\nk=v\r\n"));
    ASSERT_TRUE(ini.Write(u"s", u"k", u"v"));
    EXPECT_EQ(dir.Read("cr.ini"), once);
}

TEST(IniFile, ValuesWrittenByWindowsInTheAnsiCodePageAreRead)
{
    TempFolder dir;
    dir.Write("w.ini", "[rdpset]\r\nlastaccount=\xD6\xD0\xCE\xC4\r\n");
    EXPECT_EQ(IniFile(dir.File("w.ini")).Read(u"rdpset", u"lastaccount"), QString::fromUtf8("中文"));
}

TEST(IniFile, GarbageIsReadSafelyAndKeptOnWrite)
{
    TempFolder dir;
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 131 + 7) % 256));
    garbage.replace('[', 'x');
    dir.Write("g.ini", garbage);
    IniFile ini(dir.File("g.ini"));
    EXPECT_FALSE(ini.Read(u"syset", u"ismax"));
    ASSERT_TRUE(ini.Write(u"syset", u"ismax", u"0"));
    QByteArray after = dir.Read("g.ini");
    EXPECT_TRUE(after.startsWith(garbage.left(garbage.lastIndexOf('\n'))));
    EXPECT_EQ(ini.Read(u"syset", u"ismax"), QStringLiteral("0"));
}

TEST(IniFile, UnwritableTargetsAreLeftAlone)
{
    TempFolder dir;
    QDir().mkpath(dir.File("folder.ini"));
    EXPECT_FALSE(IniFile(dir.File("folder.ini")).Write(u"s", u"k", u"v"));
    EXPECT_TRUE(QFileInfo(dir.File("folder.ini")).isDir());

    dir.Write("ro.ini", "[s]\nk=old\n");
    QFile::setPermissions(dir.File("ro.ini"), QFileDevice::ReadOwner);
    EXPECT_FALSE(IniFile(dir.File("ro.ini")).Write(u"s", u"k", u"new"));
    EXPECT_EQ(dir.Read("ro.ini"), QByteArray("[s]\nk=old\n"));
    EXPECT_EQ(IniFile(dir.File("ro.ini")).Read(u"s", u"k"), QStringLiteral("old"));
}

// A folder on a file system mounted read-only (in a private mount namespace
// of a child process, so nothing outside the test sees it).
TEST(IniFile, ReadOnlyFolderKeepsTheFile)
{
    TempFolder dir;
    dir.Write("ro/config.ini", "[s]\nk=old\n");
    QProcess child;
    child.setProgram(QStringLiteral(INI_WRITER));
    child.setArguments({QStringLiteral("--readonly-mount"), dir.File("ro")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    if (out.contains("skip"))
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(out.trimmed(), QByteArray("write=0 value=old"));
    EXPECT_EQ(dir.Read("ro/config.ini"), QByteArray("[s]\nk=old\n"));
}

// A writer killed at any moment never leaves a truncated or mixed file.
TEST(IniFile, KillDuringWritesNeverTruncates)
{
    TempFolder dir;
    const QString path = dir.File("k.ini");
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        child.setProgram(QStringLiteral(INI_WRITER));
        child.setArguments({QStringLiteral("--loop"), path});
        child.start();
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(20000)); // first write done
        QThread::msleep(static_cast<unsigned long>(5 + round * 7));
        child.kill();
        child.waitForFinished();

        IniFile ini(path);
        std::optional<QString> body = ini.Read(u"big", u"value");
        ASSERT_TRUE(body.has_value()) << "round " << round;
        ASSERT_EQ(body->size(), 20000 + 8) << "round " << round;
        EXPECT_EQ(body->left(20000), QString(20000, u'x'));
        bool isNumber = false;
        body->right(8).toInt(&isNumber);
        EXPECT_TRUE(isNumber);
        EXPECT_EQ(ini.Read(u"keep", u"this"), QStringLiteral("yes"));
    }
}

// A full disk fails the write and keeps the old file, with no temporary file
// left behind (on a small tmpfs of a private mount namespace in a child).
TEST(IniFile, FullDiskKeepsTheOldFile)
{
    TempFolder dir;
    QDir().mkpath(dir.File("full"));
    QProcess child;
    child.setProgram(QStringLiteral(INI_WRITER));
    child.setArguments({QStringLiteral("--full-disk"), dir.File("full")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    if (out.contains("skip"))
        GTEST_SKIP() << "no private mount namespace here";
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("write=0 kept=1 files=config.ini,filler"));
}

// Settings are the user's alone: the file is created 0600 whatever the umask,
// and an existing file keeps its content when rewritten.
TEST(IniFile, FilesAreCreatedForTheUserOnly)
{
    TempFolder dir;
    const mode_t previous = ::umask(022);
    IniFile fresh(dir.File("new.ini"));
    ASSERT_TRUE(fresh.Write(u"s", u"k", u"v"));
    dir.Write("old.ini", "; mine\n[s]\nk=1\n");
    QFile::setPermissions(dir.File("old.ini"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    ASSERT_TRUE(IniFile(dir.File("old.ini")).Write(u"s", u"k", u"2"));
    ::umask(previous);

    for (const char* name : {"new.ini", "old.ini"}) {
        struct stat info = {};
        ASSERT_EQ(::stat(qPrintable(dir.File(name)), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(dir.Read("old.ini"), QByteArray("; mine\n[s]\nk=2\n"));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ').toStdString(),
              "new.ini old.ini");
}

// A settings file behind a link is written where it lives; the link stays.
TEST(IniFile, WritesThroughALinkToTheRealFile)
{
    TempFolder dir;
    dir.Write("real/config.ini", "[s]\nk=1\n");
    ASSERT_TRUE(QFile::link(dir.File("real/config.ini"), dir.File("link.ini")));
    ASSERT_TRUE(IniFile(dir.File("link.ini")).Write(u"s", u"k", u"2"));
    EXPECT_TRUE(QFileInfo(dir.File("link.ini")).isSymLink());
    EXPECT_EQ(dir.Read("real/config.ini"), QByteArray("[s]\nk=2\n"));
}

// What another user put where the settings go is neither read nor written:
// their file (their values would steer the program), a link of theirs (the
// write would replace a file of ours elsewhere), our link to their file.
TEST(IniFile, FilesAndLinksOfAnotherUserAreLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    constexpr uid_t kOther = 65534;
    TempFolder dir;
    const QByteArray victim = "[s]\nk=mine\n";
    const QByteArray theirs = "[s]\nk=theirs\n";
    const auto own = [](const QString& path, uid_t owner) {
        return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
    };
    struct Case
    {
        const char* name;
        const char* file;
        const char* linkTo; // a link to this file of the folder, or a plain file
        uid_t fileOwner;
        uid_t linkOwner;
    } cases[] = {
        {"another user's file", "a.ini", nullptr, kOther, 0},
        {"another user's link to our file", "b.ini", "b-victim.txt", 0, kOther},
        {"our link to another user's file", "c.ini", "c-theirs.ini", kOther, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.File(c.file);
        const QString real = c.linkTo ? dir.File(c.linkTo) : path;
        const QByteArray content = c.fileOwner == kOther ? theirs : victim;
        dir.Write(c.linkTo ? c.linkTo : c.file, content);
        ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadOther | QFileDevice::WriteOther));
        ASSERT_TRUE(own(real, c.fileOwner));
        if (c.linkTo) {
            ASSERT_TRUE(QFile::link(real, path));
            ASSERT_TRUE(own(path, c.linkOwner));
        }
        IniFile ini(path);
        EXPECT_EQ(ini.Load().state, IniFile::State::NotOurs);
        EXPECT_FALSE(ini.Read(u"s", u"k"));
        EXPECT_FALSE(ini.Write(u"s", u"k", u"new"));
        EXPECT_EQ(dir.Read(c.linkTo ? c.linkTo : c.file), content);
        EXPECT_EQ(QFileInfo(path).isSymLink(), c.linkTo != nullptr);
    }
}

// Pipes, devices and files too big to be settings are neither read nor
// written, and nothing blocks on them (a child with a deadline runs them).
TEST(IniFile, OnlyRegularFilesOfASaneSizeAreOurs)
{
    TempFolder dir;
    ASSERT_EQ(::mkfifo(qPrintable(dir.File("fifo.ini")), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.File("zero.ini")));
    const QByteArray head = "[s]\nk=old\n";
    dir.Write("huge.ini", head);
    ASSERT_EQ(::truncate(qPrintable(dir.File("huge.ini")), 100 * 1024 * 1024), 0);
    // Just under the 1 MiB limit, with room for the new line.
    dir.Write("edge.ini", head + QByteArray(1024 * 1024 - head.size() - 64, ';'));

    struct Case
    {
        const char* name;
        int expected; // 1: read and written like any file, 0: left alone
    } cases[] = {{"fifo.ini", 0}, {"zero.ini", 0}, {"huge.ini", 0}, {"edge.ini", 1}};
    for (const Case& c : cases) {
        const QString path = dir.File(c.name);
        const std::optional<int> result = RunInChild(
            [&] {
                IniFile ini(path);
                const bool read = ini.Read(u"s", u"k") == QStringLiteral("old");
                const bool written = ini.Write(u"s", u"k2", u"new");
                return read && written ? 1 : (!read && !written ? 0 : 2);
            },
            10000);
        EXPECT_TRUE(result.has_value()) << c.name << " blocked or ran away";
        EXPECT_EQ(result.value_or(-1), c.expected) << c.name;
    }
    EXPECT_EQ(QFileInfo(dir.File("fifo.ini")).isFile(), false);
    EXPECT_EQ(QFileInfo(dir.File("zero.ini")).symLinkTarget(), QStringLiteral("/dev/zero"));
    EXPECT_EQ(QFileInfo(dir.File("huge.ini")).size(), 100 * 1024 * 1024);
    QFile huge(dir.File("huge.ini"));
    ASSERT_TRUE(huge.open(QIODevice::ReadOnly));
    EXPECT_EQ(huge.read(head.size()), head);
}

// The temporary file of a writer killed just before its rename is removed
// by the next write; other files beside the settings are not, nor those of a
// writer still running.
TEST(IniFile, LeftoversOfKilledWritersAreRemoved)
{
    TempFolder dir;
    const QString path = dir.File("k.ini");
    dir.Write("k.ini", "[keep]\nthis=yes\n");
    QProcess child;
    child.setProgram(QStringLiteral(INI_WRITER));
    child.setArguments({QStringLiteral("--killed-at-rename"), path});
    child.start();
    ASSERT_TRUE(child.waitForFinished(20000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(dir.Read("k.ini"), QByteArray("[keep]\nthis=yes\n"));
    ASSERT_EQ(QDir(dir.Path()).entryList({"k.ini?*"}, QDir::Files | QDir::Hidden).size(), 1);

    dir.Write("k.ini.backup", "mine");
    const QString running = QStringLiteral("k.ini.dktmp-%1-abcdef").arg(::getpid());
    dir.Write(running, "in progress");
    ASSERT_TRUE(IniFile(path).Write(u"keep", u"this", u"again"));
    EXPECT_EQ(QDir(dir.Path())
                  .entryList({"k.ini*"}, QDir::Files | QDir::Hidden, QDir::Name)
                  .join(u' ')
                  .toStdString(),
              ("k.ini k.ini.backup " + running).toStdString());
}
