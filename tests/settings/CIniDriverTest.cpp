/*
 * Tests how CIniDriver loads config.ini from the dkdata folder under an executable folder into its
 * public fields, falling back to defaults, and how its writers change that file. SettingsFolder
 * gives each case a fresh temporary folder, a way to write and read dkdata/config.ini, and a
 * driver already initialized on it. The cases cover the text forms of booleans, integers and the
 * hex window rectangle, keeping foreign content on write, and broken or hostile files that must
 * leave defaults and an untouched file. Through inotify they also count how many times the file is
 * opened.
 */
#include "settings/CIniDriver.h"

#include "common/ForkedRun.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using settings::IniRect;

namespace {

// An executable folder with an optional config.ini in its data folder.
class SettingsFolder : public TempFolder
{
public:
    void WriteConfig(const QByteArray& text) const { Write("dkdata/config.ini", text); }
    QByteArray Config() const { return Read("dkdata/config.ini"); }
    // Init gets the executable folder; the driver finds config.ini in its dkdata folder.
    CIniDriver Load() const
    {
        CIniDriver driver;
        driver.Init(Path());
        return driver;
    }
};

// The values every load must yield when the file gives nothing usable.
void ExpectDefaults(const CIniDriver& d)
{
    EXPECT_TRUE(d.isMax);
    EXPECT_EQ(d.windowRect, (IniRect{0, 0, 680, 620}));
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.rdpWidth, 0);
    EXPECT_EQ(d.rdpHeight, 0);
    EXPECT_EQ(d.rdpConfig, 112u);
    EXPECT_TRUE(d.rememberAccount);
    EXPECT_EQ(d.lastAccount, QStringLiteral("administrator"));
    EXPECT_EQ(d.exitType, 0);
    EXPECT_TRUE(d.askOnExit);
    EXPECT_EQ(d.toolbarLeft, -65535);
    EXPECT_EQ(d.toolbarWidth, -1);
    EXPECT_EQ(d.listWidth, 200);
    EXPECT_EQ(d.listAlpha, 90);
    EXPECT_FALSE(d.listPinned);
    EXPECT_EQ(d.storeKey, QStringLiteral("rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H"));
}

} // namespace

TEST(CIniDriver, ConstructedValuesBeforeLoading)
{
    CIniDriver d;
    EXPECT_EQ(d.rdpConfig, 4u); // loading turns a missing value into 112
    EXPECT_EQ(d.listAlpha, 90);
}

TEST(CIniDriver, FirstStartCreatesTheFolderAndYieldsDefaults)
{
    SettingsFolder dir;
    CIniDriver d = dir.Load();
    ExpectDefaults(d);
    EXPECT_TRUE(QFileInfo(dir.File("dkdata")).isDir());
    EXPECT_EQ(d.FilePath(), dir.File("dkdata/config.ini"));
    EXPECT_FALSE(QFileInfo::exists(dir.File("dkdata/config.ini"))); // created by the first write only
}

TEST(CIniDriver, BooleansReadAsTheProfileFunctionsWroteThem)
{
    struct Case
    {
        QByteArray text;
        bool expected;
    } cases[] = {{"yes", true}, {"YES", true}, {"True", true}, {"no", false}, {"2", true},
                 {"0", false},  {"", true},    {" 1", true},   {"-1", true},  {"abc", false}};
    for (const Case& c : cases) {
        SettingsFolder dir;
        // A fresh folder per case, so no case sees another's file.
        dir.WriteConfig("[syset]\nismax=" + c.text + "\n");
        EXPECT_EQ(dir.Load().isMax, c.expected) << c.text.constData();
    }
}

TEST(CIniDriver, NumbersParseLikeTheCLibrary)
{
    struct Case
    {
        QByteArray text;
        int expected;
    } cases[] = {{"96", 96},
                 {"  +42xyz", 42},
                 {"-7", -7},
                 {"abc", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1},
                 {"", 200}}; // empty: the default
    for (const Case& c : cases) {
        SettingsFolder dir;
        dir.WriteConfig("[svrtree]\nwidth=" + c.text + "\n");
        EXPECT_EQ(dir.Load().listWidth, c.expected) << c.text.constData();
    }
    SettingsFolder dir;
    dir.WriteConfig("[rdpset]\nconfig=96\n");
    EXPECT_EQ(dir.Load().rdpConfig, 96u);
    dir.WriteConfig("[rdpset]\nconfig=\n");
    // An empty value gives the loading default 112, not the constructed 4.
    EXPECT_EQ(dir.Load().rdpConfig, 112u);
}

TEST(CIniDriver, WindowRectangleNeedsSixteenBytesOfHex)
{
    const IniRect fallback{0, 0, 680, 620};
    // Eight hex digits per coordinate, lowest byte first: 0A000000 reads 10 and 94020000 reads
    // 0x294, that is 660.
    const QByteArray good = "0A000000140000009402000064020000"; // 10, 20, 660, 612
    struct Case
    {
        QByteArray text;
        IniRect expected;
    } cases[] = {
        {good, {10, 20, 660, 612}},
        {good.toLower(), {10, 20, 660, 612}},
        {good + "FF", {10, 20, 660, 612}}, // 34 digits: the first 32 count
        {good + "F", {10, 20, 660, 612}},  // an odd last digit is ignored
        {good.left(30), fallback},
        {good.left(31) + "G", fallback},
        {"", fallback},
        {"F6FFFFFFECFFFFFF0000000000000000", {-10, -20, 0, 0}},
    };
    for (const Case& c : cases) {
        SettingsFolder dir;
        dir.WriteConfig("[syset]\nrcwnd=" + c.text + "\n");
        EXPECT_EQ(dir.Load().windowRect, c.expected) << c.text.constData();
    }
    // FormatRect writes upper-case digits, so its output equals the upper-case sample exactly.
    EXPECT_EQ(CIniDriver::FormatRect({10, 20, 660, 612}), QString::fromLatin1(good));
    // The round trip keeps negative values and large ones such as 1 << 30, as two's complement in
    // the same eight-digit fields.
    EXPECT_EQ(CIniDriver::ParseRect(CIniDriver::FormatRect({-5, 7, 1 << 30, -(1 << 30)})),
              (IniRect{-5, 7, 1 << 30, -(1 << 30)}));
}

TEST(CIniDriver, LongAndNonAsciiTextIsReadWhole)
{
    SettingsFolder dir;
    // Over 600 characters with non-ASCII ones in front: the value must come back neither cut short
    // nor mangled by the UTF-8 decoding.
    const QString account = QString::fromUtf8("管理员") + QString(600, u'a');
    dir.WriteConfig("[rdpset]\nlastaccount=" + account.toUtf8() + "\n");
    EXPECT_EQ(dir.Load().lastAccount, account);
}

TEST(CIniDriver, WritersUseTheTextFormsAndKeepOtherContent)
{
    SettingsFolder dir;
    // A comment line and an unknown section that every write must leave in place.
    dir.WriteConfig("; mine\n[syset]\nismax=0\n[custom]\nx=1\n");
    CIniDriver d = dir.Load();
    // 0xA5 is written in decimal, as config=165 under rdpset.
    EXPECT_TRUE(d.WriteConfig(0xA5u));
    EXPECT_TRUE(d.WriteWindowHandle(-123456789012345LL));
    EXPECT_TRUE(d.WriteRect(u"syset", u"rcwnd", {1, 2, 3, 4}));
    EXPECT_TRUE(d.WriteInt(u"svrtree", u"alpha", 60));
    // An empty section name is refused, so alpha=60 appears only once in the file.
    EXPECT_FALSE(d.WriteInt(QStringView(), u"alpha", 60));
    EXPECT_EQ(d.GetWindowHandle(), -123456789012345LL);
    // New keys go to the end of their existing section (wnd and rcwnd after ismax); new sections
    // are appended in the order they were first written.
    EXPECT_EQ(dir.Config(), QByteArray("; mine\n[syset]\nismax=0\nwnd=-123456789012345\n"
                                       "rcwnd=01000000020000000300000004000000\n[custom]\nx=1\n"
                                       "[rdpset]\nconfig=165\n[svrtree]\nalpha=60\n"));
    CIniDriver again = dir.Load();
    EXPECT_EQ(again.windowRect, (IniRect{1, 2, 3, 4}));
    EXPECT_EQ(again.listAlpha, 60);
    EXPECT_EQ(again.rdpConfig, 0xA5u);
}

TEST(CIniDriver, StoreKeyComesFromTheFileOnlyWhenSet)
{
    SettingsFolder dir;
    dir.WriteConfig("[store]\nkey=another key\n");
    EXPECT_EQ(dir.Load().storeKey, QStringLiteral("another key"));
    dir.WriteConfig("[store]\nkey=\n");
    EXPECT_EQ(dir.Load().storeKey, QStringLiteral("rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H"));
}

TEST(CIniDriver, BrokenConfigFilesGiveDefaultsAndAreNotOverwritten)
{
    {
        SettingsFolder dir;
        // A fixed byte pattern, with every '[' replaced so no section header can be found; loading
        // gives defaults and the file stays byte for byte the same.
        QByteArray garbage(3000, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<char>((i * 37 + 11) & 0xFF);
        garbage.replace('[', '.');
        dir.WriteConfig(garbage);
        ExpectDefaults(dir.Load());
        EXPECT_EQ(dir.Config(), garbage);
    }
    {
        SettingsFolder dir;
        // A folder sits where the file should be: loading gives defaults, the write fails and the
        // folder is left.
        QDir().mkpath(dir.File("dkdata/config.ini"));
        CIniDriver d = dir.Load();
        ExpectDefaults(d);
        EXPECT_FALSE(d.WriteConfig(5));
        EXPECT_TRUE(QFileInfo(dir.File("dkdata/config.ini")).isDir());
    }
    {
        SettingsFolder dir;
        dir.WriteConfig("[syset]\nismax=0\n");
        // Read-only file: reading still works, but the write fails and the content stays as it
        // was.
        QFile::setPermissions(dir.File("dkdata/config.ini"), QFileDevice::ReadOwner);
        CIniDriver d = dir.Load();
        EXPECT_FALSE(d.isMax);
        EXPECT_FALSE(d.WriteInt(u"syset", u"ismax", 1));
        EXPECT_EQ(dir.Config(), QByteArray("[syset]\nismax=0\n"));
    }
}

// A config.ini that is not a regular file of a sane size never holds up the
// start: the defaults are used and the file is left as it is.
TEST(CIniDriver, StartIsNeverHeldUpByTheFile)
{
    const QByteArray settings = "[syset]\nismax=0\n[svrtree]\nalpha=60\n";
    struct Case
    {
        const char* name;
        std::function<void(const SettingsFolder&)> make;
    } cases[] = {
        {"fifo",
         [](const SettingsFolder& dir) {
             QDir().mkpath(dir.File("dkdata"));
             ::mkfifo(qPrintable(dir.File("dkdata/config.ini")), 0600);
         }},
        {"link to /dev/zero",
         [](const SettingsFolder& dir) {
             QDir().mkpath(dir.File("dkdata"));
             QFile::link(QStringLiteral("/dev/zero"), dir.File("dkdata/config.ini"));
         }},
        {"100 MB",
         [&](const SettingsFolder& dir) {
             dir.WriteConfig(settings);
             ::truncate(qPrintable(dir.File("dkdata/config.ini")), 100 * 1024 * 1024);
         }},
    };
    for (const Case& c : cases) {
        SettingsFolder dir;
        c.make(dir);
        // Snapshot taken before the child runs, compared afterwards to prove the odd file was left
        // untouched.
        const QFileInfo before(dir.File("dkdata/config.ini"));
        // Run in a child process so a read that blocks on the fifo or never ends on /dev/zero
        // cannot hang the test runner; no value means it did not finish in time.
        const std::optional<int> result = RunInChild(
            [&] {
                CIniDriver d;
                d.Init(dir.Path());
                const bool defaults = d.isMax && d.listAlpha == 90;
                // 0 only if defaults were used and the write was refused, so nothing replaced the
                // odd file.
                return defaults && !d.WriteInt(u"syset", u"mode", 1) ? 0 : 1;
            },
            10000);
        EXPECT_TRUE(result.has_value()) << c.name << ": the start blocked or ran away";
        EXPECT_EQ(result.value_or(-1), 0) << c.name;
        const QFileInfo after(dir.File("dkdata/config.ini"));
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(after.isFile(), before.isFile()) << c.name;
        EXPECT_EQ(after.size(), before.size()) << c.name;
        EXPECT_EQ(after.lastModified(), before.lastModified()) << c.name;
    }
}

// Loading every setting opens the file once; reading the running instance's
// window handle asks the file again, as a second start must.
TEST(CIniDriver, LoadingReadsTheFileOnce)
{
    SettingsFolder dir;
    dir.WriteConfig("[syset]\nismax=0\nwnd=77\n[svrtree]\nalpha=60\n");
    // Non-blocking, so read returns once the queued events are drained and the counting loop ends.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, qPrintable(dir.File("dkdata/config.ini")), IN_OPEN | IN_CLOSE), 0);
    // Closes between the opens keep the kernel from merging their events.
    const auto opens = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
            // Events vary in length: a header followed by len bytes of name.
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                count += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ? 1 : 0;
        }
        return count;
    };

    CIniDriver d = dir.Load();
    EXPECT_FALSE(d.isMax);
    EXPECT_EQ(d.listAlpha, 60);
    EXPECT_EQ(opens(), 1);

    dir.WriteConfig("[syset]\nismax=0\nwnd=78\n");
    // Drains the events of WriteConfig's own open so they are not counted.
    opens();
    EXPECT_EQ(d.GetWindowHandle(), 78);
    // Proves the window handle is read from the file anew, here 78 instead of the 77 loaded first.
    EXPECT_EQ(opens(), 1);
    ::close(watch);
}
