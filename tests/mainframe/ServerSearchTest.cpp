// The search over server names, addresses and group names: Chinese names by
// their characters, their pinyin and its initials in every reading of each
// character, everything ignoring case.
#include "mainframe/ServerSearch.h"
#include "mainframe/HanReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// Two-digit items: the tens are the group, a zero unit digit the group itself.
const std::vector<ServerSearch::GroupRow> kTree = {
    {10, {{11, QStringLiteral("10.0.0.1")}, {12, QStringLiteral("192.168.1.20")}}},
    {20, {{21, QStringLiteral("172.16.0.5")}, {22, QStringLiteral("Mail.Example.com")}}},
    {30, {{31, QStringLiteral("10.8.8.8")}}},
    {40, {}},
};

ServerSearch Named(std::initializer_list<std::pair<HTreeItem, const char*>> names)
{
    ServerSearch search;
    for (const auto& [item, name] : names)
        search.SetName(item, QString::fromUtf8(name));
    return search;
}

ServerSearch MakeSearch()
{
    return Named({{10, "生产环境"},
                  {11, "Web-01"},
                  {12, "数据库主机"},
                  {20, "Test Lab"},
                  {21, "DB服务器01"},
                  {22, "Mail"},
                  {30, "开发"},
                  {31, "Ünicode 节点"},
                  {40, "空组"}});
}

struct Case
{
    const char* query;
    std::vector<HTreeItem> matches;
    // Visible groups besides the matches' own.
    std::vector<HTreeItem> extraGroups = {};
};

// Names the row by its query in failure messages.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '"' << c.query << '"';
}

void ExpectFilter(const ServerSearch& search, const std::vector<ServerSearch::GroupRow>& tree, const Case& c)
{
    const ServerSearch::Outcome out = search.Filter(ServerSearch::Query(QString::fromUtf8(c.query)), tree);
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

class Filter : public ::testing::TestWithParam<Case>
{};

TEST_P(Filter, ShowsTheMatchesAndTheirGroups)
{
    ExpectFilter(MakeSearch(), kTree, GetParam());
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

// Names with characters of several readings, as a pinyin input method
// offers them, in one group.
const std::vector<ServerSearch::GroupRow> kPolyphoneTree = {
    {50, {{51, {}}, {52, {}}, {53, {}}, {54, {}}, {55, {}}, {56, {}}, {57, {}}, {58, {}}}},
};

ServerSearch MakePolyphoneSearch()
{
    return Named({{50, "机房"},
                  {51, "银行网关"},
                  {52, "重庆节点"},
                  {53, "长沙-DB01"},
                  {54, "厦门"},
                  {55, "单点登录"},
                  {56, "乐山"},
                  {57, "調度中心"},
                  {58, "绿色通道"}});
}

class FilterPolyphones : public ::testing::TestWithParam<Case>
{};

TEST_P(FilterPolyphones, MatchEveryReadingOfACharacter)
{
    ExpectFilter(MakePolyphoneSearch(), kPolyphoneTree, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterPolyphones,
                         ::testing::Values(
                             // Full pinyin and initials in each reading, and a piece of it.
                             Case{"yinhang", {51}}, Case{"yinxing", {51}}, Case{"yhwg", {51}},
                             Case{"yxwg", {51}}, Case{"hangwang", {51}}, Case{"inhan", {51}},
                             Case{"chongqing", {52}}, Case{"zhongqing", {52}}, Case{"cqjd", {52}},
                             Case{"zqjd", {52}}, Case{"xiamen", {54}}, Case{"shamen", {54}}, Case{"xm", {54}},
                             Case{"sm", {54}}, Case{"dandian", {55}}, Case{"shandian", {55}},
                             Case{"sddl", {55}}, Case{"leshan", {56}}, Case{"yueshan", {56}},
                             // Latin letters and digits between the characters.
                             Case{"changshadb01", {53}}, Case{"zhangsha-db", {53}}, Case{"zsdb0", {53}},
                             Case{"csdb", {53}},
                             // A traditional character reads as its simplified form (調 as 调).
                             Case{"tiaodu", {57}}, Case{"diaodu", {57}}, Case{"tdzx", {57}},
                             // ü as u or v.
                             Case{"luse", {58}}, Case{"lvse", {58}}, Case{"lstd", {58}},
                             // Each character is read one way at a time: no mixing of two readings
                             // of one character, and no reading that is not its own.
                             Case{"yinhing", {}}, Case{"yinxang", {}}, Case{"yinheng", {}}, Case{"yhxwg", {}},
                             Case{"changzhangsha", {}}, Case{"leyueshan", {}}));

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

TEST(HanReadings, ReadsHanCharactersInEachOfTheirReadings)
{
    auto readings = [](char32_t c) {
        QStringList all;
        for (QStringView reading : HanReadings::Of(c))
            all << reading.toString();
        return all;
    };
    const struct
    {
        char32_t c;
        QStringList has;
    } cases[] = {
        {U'行', {"xing", "hang"}},
        {U'重', {"zhong", "chong"}},
        {U'长', {"zhang", "chang"}},
        {U'厦', {"sha", "xia"}},
        {U'单', {"dan", "shan"}},
        {U'乐', {"le", "yue"}},
        {U'生', {"sheng"}},
        {U'產', {"chan"}},
        {U'绿', {"lu", "lv"}},
        {U'略', {"lue", "lve"}},
        {U'𠀀', {"he"}},
    };
    for (const auto& c : cases) {
        const QStringList all = readings(c.c);
        // The customary reading first, as the single spelling of a name.
        EXPECT_EQ(HanReadings::Of(c.c).First().toString(), c.has.front()) << uint(c.c);
        for (const QString& reading : c.has)
            EXPECT_TRUE(all.contains(reading)) << uint(c.c) << " " << qPrintable(all.join(u','));
        // No tones, nothing twice.
        EXPECT_EQ(all.size(), QSet<QString>(all.cbegin(), all.cend()).size()) << uint(c.c);
    }
    EXPECT_EQ(readings(U'生'), QStringList{"sheng"});
    for (char32_t none :
         {U'a', U'1', U'。', U'ア', U'가', char32_t(0x10FFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)})
        EXPECT_TRUE(HanReadings::Of(none).IsEmpty()) << uint(none);
}

} // namespace
