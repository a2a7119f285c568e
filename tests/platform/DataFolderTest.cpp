#include "platform/DataFolder.h"

#include "common/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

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
