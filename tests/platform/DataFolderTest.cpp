#include "platform/DataFolder.h"

#include "common/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

class EnvScope
{
public:
    EnvScope(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

unsigned Mode(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

} // namespace

TEST(UserDataFolder, FollowsXdgDataHomeWhenAbsolute)
{
    EnvScope home("HOME", "/home/someone");
    struct
    {
        QByteArray xdg;
        QString expected;
    } cases[] = {
        {"/data/share", QStringLiteral("/data/share")},
        {"", QStringLiteral("/home/someone/.local/share")},
        {"relative/share", QStringLiteral("/home/someone/.local/share")},
    };
    for (const auto& c : cases) {
        EnvScope xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(platform::UserDataFolder(), c.expected) << c.xdg.constData();
    }
}

// Which folder is chosen, with folders that exist or cannot exist (these
// hold for root too; read-only folders are covered by tests/e2e).
TEST(ResolveDataFolder, BesideTheExecutableElseTheUsersFolder)
{
    TempFolder dir;
    const QString exe = dir.File(QStringLiteral("app"));
    const QString user = dir.File(QStringLiteral("share/deskloom"));
    ASSERT_TRUE(QDir().mkpath(exe));
    dir.Write(QStringLiteral("file"), "x");

    // A writable executable folder: dkdata beside it, nothing made elsewhere.
    platform::DataFolder chosen = platform::ResolveDataFolder(exe, user, QStringLiteral("dkdata"));
    EXPECT_EQ(chosen.path, exe + QStringLiteral("/dkdata"));
    EXPECT_TRUE(chosen.unwritable.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(user));

    // No executable folder to write in: the user's, made private.
    const QString gone = dir.File(QStringLiteral("gone"));
    chosen = platform::ResolveDataFolder(gone, user, QStringLiteral("dkdata"));
    EXPECT_EQ(chosen.path, user + QStringLiteral("/dkdata"));
    EXPECT_EQ(Mode(chosen.path), 0700u);

    // Neither: the user's folder is named.
    const QString blocked = dir.File(QStringLiteral("file/deskloom"));
    chosen = platform::ResolveDataFolder(gone, blocked, QStringLiteral("dkdata"));
    EXPECT_TRUE(chosen.path.isEmpty());
    EXPECT_EQ(chosen.unwritable, blocked + QStringLiteral("/dkdata"));
}

namespace {

constexpr uid_t kOther = 65534;

// One entry of a folder tree made for a case: a folder, or a link to one.
struct Entry
{
    const char* path;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* linkTo = nullptr; // a link (mode unused) to this entry of the tree
};

struct Owned
{
    uid_t owner = ~uid_t{0};
    gid_t group = ~gid_t{0};
    unsigned mode = ~0u;
    bool operator==(const Owned&) const = default;
};

Owned OwnedOf(const QString& path)
{
    struct stat st
    {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

bool Make(const TempFolder& dir, const Entry& entry)
{
    const QString path = dir.File(QString::fromLatin1(entry.path));
    const QByteArray native = QFile::encodeName(path);
    if (entry.linkTo) {
        if (!QFile::link(dir.File(QString::fromLatin1(entry.linkTo)), path))
            return false;
    } else if (::mkdir(native.constData(), 0700) != 0 || ::chmod(native.constData(), entry.mode) != 0) {
        return false;
    }
    return ::lchown(native.constData(), entry.owner, entry.group) == 0;
}

} // namespace

// A data folder is used only when nobody else can change what is in it: the
// program's own folders (deskloom, dkdata) must be the user's and closed to
// other users, the folders above them root's or the user's and closed to
// other users unless sticky and root's (as /tmp is). A refused folder is
// named with its reason and left exactly as it was.
TEST(ResolveDataFolder, RefusesFoldersOtherUsersControl)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders of another user";
    using Reason = platform::RefusedFolder::Reason;
    struct Case
    {
        const char* name;
        std::vector<Entry> tree;  // below a sticky folder "shared" (1777, root) like /tmp
        const char* dataHome;     // $XDG_DATA_HOME in the tree
        const char* refusedEntry; // the folder named as the reason, or none: the folder is used
        Reason reason = Reason::OtherOwner;
    } cases[] = {
        {"another user's deskloom and dkdata in a shared sticky folder",
         {{"shared/deskloom", 0777, kOther, kOther}, {"shared/deskloom/dkdata", 0777, kOther, kOther}},
         "shared",
         "shared/deskloom"},
        {"our deskloom, another user's dkdata",
         {{"shared/deskloom", 0700, 0, 0}, {"shared/deskloom/dkdata", 0700, kOther, kOther}},
         "shared",
         "shared/deskloom/dkdata"},
        {"our dkdata open to everyone",
         {{"shared/deskloom", 0700, 0, 0}, {"shared/deskloom/dkdata", 0777, 0, 0}},
         "shared",
         "shared/deskloom/dkdata",
         Reason::OpenToOthers},
        {"our dkdata writable by a group with another member",
         {{"shared/deskloom", 0700, 0, 0}, {"shared/deskloom/dkdata", 0770, 0, kOther}},
         "shared",
         "shared/deskloom/dkdata",
         Reason::OpenToOthers},
        {"another user's link as dkdata",
         {{"shared/elsewhere", 0700, 0, 0},
          {"shared/deskloom", 0700, 0, 0},
          {"shared/deskloom/dkdata", 0, kOther, kOther, "shared/elsewhere"}},
         "shared",
         "shared/deskloom/dkdata"},
        {"a data home of another user", {{"shared/xdg", 0755, kOther, kOther}}, "shared/xdg", "shared/xdg"},
        {"a data home everyone can write, not sticky",
         {{"shared/xdg", 0777, 0, 0}},
         "shared/xdg",
         "shared/xdg",
         Reason::OpenToOthers},
        {"a sticky data home of another user",
         {{"shared/xdg", 01777, kOther, kOther}},
         "shared/xdg",
         "shared/xdg"},
        {"nothing yet in a shared sticky folder", {}, "shared", nullptr},
        {"our folders left open for reading",
         {{"shared/deskloom", 0755, 0, 0}, {"shared/deskloom/dkdata", 0755, 0, 0}},
         "shared",
         nullptr},
        {"our dkdata writable by our own group only",
         {{"shared/deskloom", 0700, 0, 0}, {"shared/deskloom/dkdata", 0770, 0, 0}},
         "shared",
         nullptr},
        {"our link to our folder",
         {{"shared/elsewhere", 0700, 0, 0},
          {"shared/deskloom", 0700, 0, 0},
          {"shared/deskloom/dkdata", 0, 0, 0, "shared/elsewhere"}},
         "shared",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0755), 0);
        ASSERT_TRUE(Make(dir, {"shared", 01777, 0, 0}));
        std::vector<Owned> before;
        for (const Entry& entry : c.tree) {
            ASSERT_TRUE(Make(dir, entry)) << entry.path;
            before.push_back(OwnedOf(dir.File(QString::fromLatin1(entry.path))));
        }
        const QString user = dir.File(QString::fromLatin1(c.dataHome)) + QStringLiteral("/deskloom");
        const QString data = user + QStringLiteral("/dkdata");
        const platform::DataFolder chosen =
            platform::ResolveDataFolder(dir.File(QStringLiteral("gone")), user, QStringLiteral("dkdata"));
        if (c.refusedEntry) {
            EXPECT_TRUE(chosen.path.isEmpty());
            EXPECT_EQ(chosen.unwritable, data);
            ASSERT_EQ(chosen.refused.size(), 1u);
            EXPECT_EQ(chosen.refused[0].dataFolder, data);
            EXPECT_EQ(chosen.refused[0].folder, dir.File(QString::fromLatin1(c.refusedEntry)));
            EXPECT_EQ(chosen.refused[0].reason, c.reason);
            // Never changed, whoever it belongs to.
            for (size_t i = 0; i < c.tree.size(); ++i)
                EXPECT_TRUE(OwnedOf(dir.File(QString::fromLatin1(c.tree[i].path))) == before[i])
                    << c.tree[i].path;
        } else {
            EXPECT_EQ(chosen.path, data);
            EXPECT_TRUE(chosen.refused.empty()) << chosen.refused[0].folder.toStdString();
            EXPECT_EQ(Mode(data), 0700u);
        }
    }
}

// An executable folder another user controls keeps no data: the user's
// folder is used and the refused one named. The user's own folder still
// holds dkdata beside the executable.
TEST(ResolveDataFolder, ExecutableFolderOfAnotherUserIsPassedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders of another user";
    TempFolder dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0755), 0);
    ASSERT_TRUE(Make(dir, {"theirs", 0777, kOther, kOther}));
    ASSERT_TRUE(Make(dir, {"ours", 0755, 0, 0}));
    const QString user = dir.File(QStringLiteral("share/deskloom"));

    platform::DataFolder chosen =
        platform::ResolveDataFolder(dir.File(QStringLiteral("theirs")), user, QStringLiteral("dkdata"));
    EXPECT_EQ(chosen.path, user + QStringLiteral("/dkdata"));
    ASSERT_EQ(chosen.refused.size(), 1u);
    EXPECT_EQ(chosen.refused[0].folder, dir.File(QStringLiteral("theirs")));
    EXPECT_EQ(chosen.refused[0].reason, platform::RefusedFolder::Reason::OtherOwner);
    EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("theirs/dkdata"))));

    chosen = platform::ResolveDataFolder(dir.File(QStringLiteral("ours")), user, QStringLiteral("dkdata"));
    EXPECT_EQ(chosen.path, dir.File(QStringLiteral("ours/dkdata")));
    EXPECT_TRUE(chosen.refused.empty());
}

// A copy installed in a system folder keeps its data in the user's folder,
// for root too (who can write /usr/bin).
TEST(ResolveDataFolder, SystemFoldersKeepNoDataEvenForRoot)
{
    TempFolder dir;
    const QString user = dir.File(QStringLiteral("share/deskloom"));
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/opt/deskloom"}) {
        const QString folder = QString::fromLatin1(system);
        if (QFileInfo::exists(folder + QStringLiteral("/dkdata")))
            continue; // someone's real data: not ours to judge here
        const platform::DataFolder chosen =
            platform::ResolveDataFolder(folder, user, QStringLiteral("dkdata"));
        EXPECT_EQ(chosen.path, user + QStringLiteral("/dkdata")) << system;
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/dkdata"))) << system;
    }
}
