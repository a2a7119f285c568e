// From the database's reports (notifications, a resynchronisation's rows)
// to the changes a tree applies: each committed change once, in order,
// whether it arrives by notification, by resynchronisation or both.
#include "teamstore/TeamChange.h"

#include <gtest/gtest.h>

#include <vector>

using namespace teamstore;

namespace {

using Table = TeamChange::Table;
using Kind = TeamChange::Kind;

RowReport Row(std::int64_t id, std::int64_t version, bool del = false, Table table = Table::Server)
{
    return {table, id, version, del, false};
}

RowReport Removed(std::int64_t id, std::int64_t version, Table table = Table::Server)
{
    return {table, id, version, true, true};
}

} // namespace

TEST(ChangeTrackerTest, NotificationsBecomeChangesOnceEach)
{
    RowVersions known;
    known.servers[1] = {3, false};
    known.groups[1] = {1, false};

    struct Case
    {
        const char* what;
        RowReport report;
        std::optional<TeamChange> change;
    };
    // Applied in order to one tracker.
    const Case cases[] = {
        {"a version already seen", Row(1, 3), std::nullopt},
        {"an older version arriving late", Row(1, 2), std::nullopt},
        {"a newer version", Row(1, 4), TeamChange{Table::Server, Kind::Changed, 1, 4}},
        {"a new row", Row(2, 1), TeamChange{Table::Server, Kind::Added, 2, 1}},
        {"the same id in the other table", Row(2, 1, false, Table::Group),
         TeamChange{Table::Group, Kind::Added, 2, 1}},
        {"marked deleted", Row(1, 5, true), TeamChange{Table::Server, Kind::Deleted, 1, 5}},
        {"its removal later", Removed(1, 5), std::nullopt},
        {"brought back by an administrator", Row(1, 6), TeamChange{Table::Server, Kind::Added, 1, 6}},
        {"removed while alive", Removed(1, 6), TeamChange{Table::Server, Kind::Deleted, 1, 6}},
        {"a row born deleted", Row(9, 2, true), std::nullopt},
        {"a removal of a row never seen", Removed(10, 1), std::nullopt},
    };
    ChangeTracker tracker(known);
    for (const Case& c : cases)
        EXPECT_EQ(tracker.Apply(c.report), c.change) << c.what;
}

TEST(ChangeTrackerTest, ResyncReportsWhatHappenedWhileAwayAndDropsTheLateNotifications)
{
    RowVersions known;
    known.groups[1] = {1, false};
    known.servers[1] = {1, false}; // changed while away
    known.servers[2] = {4, false}; // unchanged
    known.servers[3] = {1, false}; // marked deleted while away
    known.servers[4] = {2, false}; // removed by an administrator while away
    ChangeTracker tracker(known);

    const std::vector<TeamChange> changes = tracker.Resync({
        Row(1, 1, false, Table::Group), Row(1, 2), Row(2, 4), Row(3, 2, true), Row(5, 1), // added while away
    });
    const std::vector<TeamChange> expected = {
        {Table::Server, Kind::Changed, 1, 2},
        {Table::Server, Kind::Deleted, 3, 2},
        {Table::Server, Kind::Added, 5, 1},
        {Table::Server, Kind::Deleted, 4, 2},
    };
    EXPECT_EQ(changes, expected);

    // LISTEN came before the rows were read: the notifications of what the
    // resynchronisation covered arrive after it and are dropped.
    EXPECT_EQ(tracker.Apply(Row(1, 2)), std::nullopt);
    EXPECT_EQ(tracker.Apply(Row(5, 1)), std::nullopt);
    EXPECT_EQ(tracker.Apply(Row(5, 2)), (TeamChange{Table::Server, Kind::Changed, 5, 2}));
}

TEST(ChangeTrackerTest, OnlyOurPayloadsAreRead)
{
    auto report = ParseRowReport(R"({"t":"s","id":12,"v":3,"del":false})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->table, Table::Server);
    EXPECT_EQ(report->id, 12);
    EXPECT_EQ(report->version, 3);
    EXPECT_FALSE(report->del);
    report = ParseRowReport(R"({"t":"g","id":1,"v":1,"del":true,"gone":true})");
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->gone);

    for (const char* other : {"", "hello", "{}", R"({"t":"x","id":1,"v":1})", R"({"t":"s","id":"1","v":1})",
                              R"({"t":"s","id":1})"})
        EXPECT_FALSE(ParseRowReport(other)) << other;
}
