// The search over server names, addresses and group names: Chinese names by
// their characters, their pinyin and its initials, everything ignoring case.
#include "mainframe/ServerSearch.h"
#include "mainframe/HanLatin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Two-digit items: the tens are the group, a zero unit digit the group itself.
const std::vector<ServerSearch::GroupRow> kTree = {
    {10, {{11, QStringLiteral("10.0.0.1")}, {12, QStringLiteral("192.168.1.20")}}},
    {20, {{21, QStringLiteral("172.16.0.5")}, {22, QStringLiteral("Mail.Example.com")}}},
    {30, {{31, QStringLiteral("10.8.8.8")}}},
    {40, {}},
};

ServerSearch MakeSearch()
{
    ServerSearch search;
    search.SetName(10, QStringLiteral("生产环境"));
    search.SetName(11, QStringLiteral("Web-01"));
    search.SetName(12, QStringLiteral("数据库主机"));
    search.SetName(20, QStringLiteral("Test Lab"));
    search.SetName(21, QStringLiteral("DB服务器01"));
    search.SetName(22, QStringLiteral("Mail"));
    search.SetName(30, QStringLiteral("开发"));
    search.SetName(31, QStringLiteral("Ünicode 节点"));
    search.SetName(40, QStringLiteral("空组"));
    return search;
}

struct Case
{
    const char* query;
    std::vector<HTreeItem> matches;
    // Visible groups besides the matches' own.
    std::vector<HTreeItem> extraGroups = {};
};

class Filter : public ::testing::TestWithParam<Case>
{};

TEST_P(Filter, ShowsTheMatchesAndTheirGroups)
{
    const Case& c = GetParam();
    ServerSearch search = MakeSearch();
    const ServerSearch::Outcome out = search.Filter(ServerSearch::Query(QString::fromUtf8(c.query)), kTree);
    EXPECT_EQ(out.matches, c.matches);
    QSet<HTreeItem> expected;
    for (HTreeItem item : c.matches) {
        expected.insert(item);
        expected.insert(item / 10 * 10);
    }
    for (HTreeItem group : c.extraGroups)
        expected.insert(group);
    EXPECT_EQ(out.visible, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Filter,
                         ::testing::Values(
                             // Pinyin initials and full pinyin of a group name show all its servers.
                             Case{"sc", {11, 12}}, Case{"schj", {11, 12}}, Case{"shengchan", {11, 12}},
                             Case{"SHENGCHAN", {11, 12}}, Case{"sheng chan", {11, 12}},
                             Case{"  sc  ", {11, 12}}, Case{"huanjing", {11, 12}},
                             // Characters of a Chinese name, a part of it, its pinyin.
                             Case{"数据", {12}}, Case{"sjk", {12}}, Case{"shujuku", {12}},
                             // Latin and Han mixed: each Han character by its syllable.
                             Case{"fwq", {21}}, Case{"dbfuwuqi", {21}}, Case{"db服务", {21}},
                             // Latin names, ignoring case; punctuation is part of the name.
                             Case{"web", {11}}, Case{"WEB-01", {11}}, Case{"ünicode", {31}},
                             Case{"ÜNICODE", {31}},
                             // Addresses, ignoring case.
                             Case{"192.168", {12}}, Case{"10.", {11, 31}}, Case{"example.COM", {22}},
                             // A group name in Latin letters.
                             Case{"lab", {21, 22}}, Case{"TEST", {21, 22}},
                             // A group without servers stays when its name matches.
                             Case{"kongzu", {}, {40}},
                             // Initials run across the syllables: "kz" is in 数据库主机 (sjkzj) too.
                             Case{"kz", {12}, {40}},
                             // Nothing matches.
                             Case{"xyz", {}}, Case{"10.0.0.99", {}}, Case{"生产环境x", {}}));

TEST(ServerSearch, AnEmptyQueryShowsEverythingAndMatchesNothing)
{
    ServerSearch search = MakeSearch();
    for (const char* text : {"", " ", "\t"}) {
        const ServerSearch::Query query{QString::fromUtf8(text)};
        EXPECT_TRUE(query.IsEmpty());
        const ServerSearch::Outcome out = search.Filter(query, kTree);
        EXPECT_TRUE(out.matches.empty());
        EXPECT_EQ(out.visible.size(), 9);
    }
}

TEST(ServerSearch, ARenameReplacesTheKeysAndARemovalDropsThem)
{
    ServerSearch search = MakeSearch();
    search.SetName(11, QStringLiteral("测试机"));
    auto matches = [&](const char* text) {
        return search.Filter(ServerSearch::Query(QString::fromUtf8(text)), kTree).matches;
    };
    EXPECT_EQ(matches("csj"), std::vector<HTreeItem>{11});
    EXPECT_TRUE(matches("web").empty());
    search.Remove(11);
    EXPECT_FALSE(search.Contains(11));
    EXPECT_TRUE(matches("csj").empty());
}

TEST(HanLatin, SpellsHanCharactersOnly)
{
    HanLatin& han = HanLatin::Shared();
    EXPECT_EQ(han.Syllable(U'生'), QStringLiteral("sheng"));
    EXPECT_EQ(han.Syllable(U'產'), QStringLiteral("chan"));
    EXPECT_TRUE(han.IsReady());
    EXPECT_TRUE(han.Syllable(U'a').isEmpty());
    EXPECT_TRUE(han.Syllable(U'。').isEmpty());
    EXPECT_FALSE(HanLatin::IsHan(U'ア'));
}

} // namespace
