// The change listener on a real server: another connection's changes arrive
// by notification, and after its connection is killed it catches up by
// version with what was committed while it was away, then listens again.
#include "PgCluster.h"

#include "common/Wait.h"
#include "teamstore/PgServerStore.h"
#include "teamstore/TeamChangeListener.h"

#include <algorithm>

using namespace teamstore;
using namespace teamtest;
using Kind = TeamChange::Kind;
using Table = TeamChange::Table;

namespace {

class TeamChangeListenerTest : public ClusterTest
{};

// What a listener reported, received on this thread (queued, as the windows
// will receive it).
struct Recorder
{
    explicit Recorder(TeamChangeListener& listener)
    {
        QObject::connect(&listener, &TeamChangeListener::Changed, &context,
                         [this](const QList<TeamChange>& batch) {
                             changes.insert(changes.end(), batch.begin(), batch.end());
                         });
        QObject::connect(&listener, &TeamChangeListener::Listening, &context, [this] { ++listening; });
        QObject::connect(&listener, &TeamChangeListener::ConnectionLost, &context, [this] { ++lost; });
    }
    bool Has(const TeamChange& change) const
    {
        return std::find(changes.begin(), changes.end(), change) != changes.end();
    }

    QObject context;
    std::vector<TeamChange> changes;
    int listening = 0;
    int lost = 0;
};

} // namespace

TEST_F(TeamChangeListenerTest, SeesAnotherConnectionsChangesAndCatchesUpAfterItsConnectionIsKilled)
{
    PgServerStore::Opened opened = PgServerStore::Open(SourceFor(Role::Owner), 1);
    ASSERT_TRUE(opened.store) << opened.error.toStdString();
    PgServerStore& mine = *opened.store;
    tagGroupItem group;
    group.name = QStringLiteral("ops");
    const std::int64_t gid = mine.InsertGroup(group);
    mine.SelectGroups();
    mine.SelectServers();

    TeamChangeListener listener(SourceFor(Role::Editor), mine.Versions());
    Recorder seen(listener);
    listener.Start();
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.listening == 1; }));
    EXPECT_TRUE(seen.changes.empty()); // nothing changed since the store read it

    // Another user, on another connection.
    PgServerStore::Opened other = PgServerStore::Open(SourceFor(Role::Editor), 2);
    ASSERT_TRUE(other.store);
    PgServerStore& theirs = *other.store;
    theirs.SelectGroups();
    tagServerItem server;
    server.gid = gid;
    server.name = QStringLiteral("db01");
    server.ip = QStringLiteral("10.0.0.1");
    server.port = 3389;
    const std::int64_t id = theirs.InsertServer(server);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.Has({Table::Server, Kind::Added, id, 1}); }));
    server.id = id;
    server.name = QStringLiteral("db01-renamed");
    ASSERT_TRUE(theirs.UpdateServerRow(server));
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.Has({Table::Server, Kind::Changed, id, 2}); }));
    ASSERT_TRUE(theirs.RenameGroup(gid, QStringLiteral("operations")).Stored());
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.Has({Table::Group, Kind::Changed, gid, 2}); }));
    server.name = QStringLiteral("doomed");
    const std::int64_t doomed = theirs.InsertServer(server);
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.Has({Table::Server, Kind::Added, doomed, 1}); }));
    const PgConnection admin = AdminHere(); // opened while it still can be

    // The listener's connection killed, and no new connection to this
    // database let in until the changes below are committed: it can only
    // learn of them by catching up.
    const int pid = listener.BackendPid();
    ASSERT_NE(pid, 0);
    const QByteArray lock = "ALTER DATABASE " + Database().toLatin1() + " ALLOW_CONNECTIONS false";
    ASSERT_TRUE(Admin().Exec(lock.constData()).Ok());
    const PgResult killed = Admin().Exec("SELECT pg_terminate_backend($1)", PgParams().Int(pid));
    ASSERT_TRUE(killed.Ok() && killed.Bool(0, 0)) << killed.Error().toStdString();
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.lost >= 1; }));

    ASSERT_TRUE(theirs.DeleteServer(id).Stored());
    server.id = 0;
    server.name = QStringLiteral("web01");
    const std::int64_t added = theirs.InsertServer(server);
    ASSERT_NE(added, 0);
    // Removed outright by an administrator while nobody listened.
    ASSERT_TRUE(admin.Exec("DELETE FROM deskloom_servers WHERE id = $1", PgParams().Int(doomed)).Ok());
    const std::size_t before = seen.changes.size();

    const QByteArray unlock = "ALTER DATABASE " + Database().toLatin1() + " ALLOW_CONNECTIONS true";
    ASSERT_TRUE(Admin().Exec(unlock.constData()).Ok());
    ASSERT_TRUE(testcommon::WaitFor([&] { return seen.listening == 2; }));
    const std::vector<TeamChange> caughtUp(seen.changes.begin() + static_cast<std::ptrdiff_t>(before),
                                           seen.changes.end());
    const std::vector<TeamChange> expected = {
        {Table::Server, Kind::Deleted, id, 3},
        {Table::Server, Kind::Added, added, 1},
        {Table::Server, Kind::Deleted, doomed, 1},
    };
    EXPECT_EQ(caughtUp, expected);

    // And it listens again.
    server.id = added;
    server.port = 3390;
    theirs.RefreshServer(added);
    ASSERT_TRUE(theirs.UpdateServerRow(server));
    EXPECT_TRUE(testcommon::WaitFor([&] { return seen.Has({Table::Server, Kind::Changed, added, 2}); }));
}
