#include "platform/IniFile.h"

#include "common/TempFolder.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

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
