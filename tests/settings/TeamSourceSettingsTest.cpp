// The team sources in config.ini: what is read back, a removed source gone
// for good, and nothing but the described keys (never a password) written.
#include "settings/TeamSourceSettings.h"
#include "settings/CIniHelper.h"

#include "common/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// A source filled in completely: two hosts, a port other than the default, and a CA file.
TeamSourceSetting Tls(const QString& name)
{
    TeamSourceSetting source;
    source.name = name;
    source.hosts = {QStringLiteral("pg1.example"), QStringLiteral("pg2.example")};
    source.port = 6432;
    source.database = QStringLiteral("deskloom");
    source.user = QStringLiteral("alice");
    source.caFile = QStringLiteral("/etc/ssl/team-ca.pem");
    return source;
}

// A socket source without hosts or port, so those are left at their defaults.
TeamSourceSetting Socket(const QString& name)
{
    TeamSourceSetting source;
    source.name = name;
    source.database = QStringLiteral("team");
    source.user = QStringLiteral("bob");
    source.socketFolder = QStringLiteral("/run/postgresql");
    return source;
}

class TeamSourceSettingsTest : public testing::Test
{
protected:
    // Here config.ini lies directly in the temporary folder.
    void SetUp() override { m_ini.SetFilePath(m_folder.Path() + QStringLiteral("/config.ini")); }
    QByteArray File() const { return m_folder.Read("config.ini"); }

    TempFolder m_folder;
    CIniHelper m_ini;
};

} // namespace

TEST_F(TeamSourceSettingsTest, WhatIsWrittenIsReadBackInOrder)
{
    const QList<TeamSourceSetting> sources = {Tls(QStringLiteral("研发团队")),
                                              Socket(QStringLiteral("本机"))};
    ASSERT_TRUE(TeamSourceSettings(m_ini).Write(sources));
    // A second helper reads the file from disk, so the result cannot come from m_ini's memory.
    CIniHelper fresh;
    fresh.SetFilePath(m_ini.FilePath());
    EXPECT_EQ(TeamSourceSettings(fresh).Read(), sources);
    // Lower-cased, so a key named password in any case would be found.
    EXPECT_FALSE(File().toLower().contains("password"));
}

TEST_F(TeamSourceSettingsTest, ARemovedSourceLeavesNothingBehind)
{
    const TeamSourceSettings settings(m_ini);
    ASSERT_TRUE(
        settings.Write({Tls(QStringLiteral("a")), Tls(QStringLiteral("b")), Socket(QStringLiteral("c"))}));
    // Writing a shorter list must empty the sections of the removed sources, not just lower the
    // count.
    ASSERT_TRUE(settings.Write({Socket(QStringLiteral("c"))}));
    EXPECT_EQ(settings.Read(), (QList<TeamSourceSetting>{Socket(QStringLiteral("c"))}));
    EXPECT_FALSE(File().contains("pg1.example"));
    // Even a count written larger by hand finds no source in the emptied sections.
    ASSERT_TRUE(m_ini.WriteInt(u"teamsources", u"count", 3));
    EXPECT_EQ(settings.Read().size(), 1);
}

TEST_F(TeamSourceSettingsTest, HandWrittenListsAreReadAsMeant)
{
    struct Case
    {
        const char* text;
        QStringList hosts;
        int count;
    };
    // Hosts are trimmed and empty items dropped; a source with an empty name is skipped; a huge
    // count finds only the sections present; a negative count reads nothing.
    const Case cases[] = {
        {"[teamsources]\ncount=1\n[teamsource1]\nname=x\nhosts= a , ,b,\n", {"a", "b"}, 1},
        {"[teamsources]\ncount=2\n[teamsource1]\nname=\n[teamsource2]\nname=y\nhosts=c\n", {"c"}, 1},
        {"[teamsources]\ncount=100000\n[teamsource1]\nname=z\nhosts=d\n", {"d"}, 1},
        {"[teamsources]\ncount=-4\n[teamsource1]\nname=w\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_folder.Write("config.ini", c.text);
        // Rereads the file that was written past the helper.
        m_ini.Reload();
        const QList<TeamSourceSetting> read = TeamSourceSettings(m_ini).Read();
        ASSERT_EQ(read.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(read.front().hosts, c.hosts);
            // No port was written, so the default 5432 applies.
            EXPECT_EQ(read.front().port, 5432);
        }
    }
}
