// The team store through the windows' interface and its own results, on a
// real server: two users editing the same server, a read-only role, a wrong
// CA, values that look like SQL.
#include "PgCluster.h"

#include "teamstore/PgServerStore.h"

using namespace teamstore;
using namespace teamtest;
using Outcome = TeamWriteResult::Outcome;

namespace {

// The store id every store in these tests opens with unless told otherwise; loaded groups and
// servers are expected to carry it back in their `store` field.
constexpr StoreId kTeam = 3;

// Builds on ClusterTest, so each case runs against a database of its own, made from the cluster's
// template and dropped afterwards. Seed must run before ServerRow, which reads the id Seed keeps.
class PgServerStoreTest : public ClusterTest
{
protected:
    // Records a non-fatal failure with the store's error text and hands back the null pointer, so
    // each caller asserts on the result itself.
    std::shared_ptr<PgServerStore> OpenAs(Role role, StoreId id = kTeam)
    {
        PgServerStore::Opened opened = PgServerStore::Open(SourceFor(role), id);
        EXPECT_TRUE(opened.store) << opened.error.toStdString();
        return opened.store;
    }

    // The schema made by the owner, with one group and one server in it.
    void Seed()
    {
        // The owner opens first on the fresh database, so this open is expected to report a new
        // store.
        auto owner = OpenAs(Role::Owner);
        ASSERT_TRUE(owner);
        ASSERT_TRUE(owner->IsNewStore());
        tagGroupItem group;
        group.name = QStringLiteral("ops");
        // Zero means the insert failed; otherwise the returned id is kept for later cases and for
        // ServerRow.
        m_group = owner->InsertGroup(group);
        ASSERT_NE(m_group, 0);
        tagServerItem server;
        // The seeded server sits in the seeded group, which tests later delete or rename.
        server.gid = m_group;
        server.name = QStringLiteral("db01");
        server.ip = QStringLiteral("10.0.0.1");
        server.port = 3389;
        m_server = owner->InsertServer(server);
        ASSERT_NE(m_server, 0);
    }

    // One server as the database has it now, read by the administrator.
    PgResult ServerRow() const
    {
        // Read on a fresh administrator connection, bypassing every store's cache. Callers read
        // the columns by position: 0 name, 1 port, 2 del, 3 version, 4 changed_by.
        return AdminHere().Exec(
            "SELECT name, port, del, version, changed_by FROM deskloom_servers WHERE id = $1",
            PgParams().Int(m_server));
    }

    // Loads every server and picks one by id. A missing id records a failure and returns a
    // default-built item, so the case goes on rather than stopping.
    static tagServerItem Loaded(PgServerStore& store, std::int64_t id)
    {
        auto [ok, servers] = store.SelectServers();
        EXPECT_TRUE(ok);
        for (const tagServerItem& server : servers) {
            if (server.id == id)
                return server;
        }
        ADD_FAILURE() << "server " << id << " not loaded";
        return {};
    }

    std::int64_t m_group = 0;
    std::int64_t m_server = 0;
};

} // namespace

TEST_F(PgServerStoreTest, CommandsThroughTheStoreInterfaceAreSeenByAnotherUser)
{
    Seed();
    auto editor = OpenAs(Role::Editor);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->IsNewStore());
    EXPECT_TRUE(editor->Access().canWrite);
    // Calls go through the interface the windows use, not the store's own result-returning
    // methods.
    IServerStore& store = *editor;

    auto [groupsOk, groups] = store.SelectGroups();
    ASSERT_TRUE(groupsOk);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].store, kTeam);

    tagGroupItem second;
    second.name = QStringLiteral("web");
    const std::int64_t web = store.InsertGroup(second);
    ASSERT_NE(web, 0);
    second.id = web;
    second.name = QStringLiteral("web servers");
    EXPECT_TRUE(store.UpdateGroupName(second));

    tagServerItem server = Loaded(*editor, m_server);
    EXPECT_EQ(server.store, kTeam);
    server.name = QStringLiteral("db01-primary");
    server.width = 1920;
    server.height = 1080;
    // A flag plus bit 40 checks that the full 64-bit value survives the round trip.
    server.config = ServerConfig::kCustomResolution | (std::int64_t{1} << 40);
    server.gid = web; // moved
    server.account = QStringLiteral("alice");
    // Set here but expected empty when the owner loads the row: credentials stay out of the
    // database.
    server.password = QStringLiteral("never in the database");
    EXPECT_TRUE(store.UpdateServerRow(server));
    EXPECT_EQ(editor->LastWrite().outcome, Outcome::Written);
    // The stamp names the user whose connection wrote the change.
    const std::optional<TeamStamp> stamp = editor->ServerStamp(m_server);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->changedBy, RoleUser(Role::Editor));
    EXPECT_TRUE(stamp->changedAt.isValid());

    // Saving the same values again sends nothing: the version stays.
    EXPECT_TRUE(store.UpdateServerRow(server));
    EXPECT_EQ(editor->LastWrite().outcome, Outcome::Unchanged);
    EXPECT_EQ(editor->ServerStamp(m_server)->version, stamp->version);

    // The owner, on a connection of its own, sees it all; no credential.
    auto owner = OpenAs(Role::Owner);
    ASSERT_TRUE(owner);
    auto [ownerGroupsOk, ownerGroups] = owner->SelectGroups();
    ASSERT_EQ(ownerGroups.size(), 2u);
    EXPECT_EQ(ownerGroups[1].name, QStringLiteral("web servers"));
    const tagServerItem seen = Loaded(*owner, m_server);
    EXPECT_EQ(seen.name, QStringLiteral("db01-primary"));
    EXPECT_EQ(seen.gid, web);
    EXPECT_EQ(seen.width, 1920);
    EXPECT_EQ(seen.config, server.config);
    EXPECT_TRUE(seen.account.isEmpty());
    EXPECT_TRUE(seen.password.isEmpty());
    EXPECT_EQ(owner->ServerStamp(m_server)->changedBy, RoleUser(Role::Editor));

    // Deleting marks the rows; an administrator still has them.
    EXPECT_TRUE(store.MarkServerDeleted(m_server));
    EXPECT_TRUE(store.MarkGroupDeleted(m_group));
    EXPECT_TRUE(owner->SelectServers().second.empty());
    EXPECT_EQ(owner->SelectGroups().second.size(), 1u);
    // The marked row is still in the table, with `del` (column 2) set.
    const PgResult row = ServerRow();
    ASSERT_EQ(row.Rows(), 1);
    EXPECT_TRUE(row.Bool(0, 2));
}

TEST_F(PgServerStoreTest, TwoUsersEditTheSameServerOneWinsTheOtherIsToldWhoAndWhenNothingIsLost)
{
    Seed();
    auto alice = OpenAs(Role::Owner);
    auto bob = OpenAs(Role::Editor);
    ASSERT_TRUE(alice && bob);
    tagServerItem aliceCopy = Loaded(*alice, m_server);
    tagServerItem bobCopy = Loaded(*bob, m_server);

    aliceCopy.name = QStringLiteral("db01-renamed");
    // Alice writes first, moving the row past the version both copies were loaded with.
    ASSERT_EQ(alice->ChangeServer(aliceCopy).outcome, Outcome::Written);

    bobCopy.port = 3390;
    // Bob's copy still carries the old version, so the write is refused. The stamp reports who
    // changed the row and the version Alice's store now holds.
    const TeamWriteResult refused = bob->ChangeServer(bobCopy);
    EXPECT_EQ(refused.outcome, Outcome::Stale);
    EXPECT_EQ(refused.stamp.changedBy, RoleUser(Role::Owner));
    EXPECT_TRUE(refused.stamp.changedAt.isValid());
    EXPECT_EQ(refused.stamp.version, alice->ServerStamp(m_server)->version);
    EXPECT_TRUE(refused.Message().contains(RoleUser(Role::Owner))) << refused.Message().toStdString();
    // The same refusal through the interface is only a false result.
    EXPECT_FALSE(bob->UpdateServerRow(bobCopy)); // the windows' view of the same refusal
    PgResult row = ServerRow();
    EXPECT_EQ(row.Text(0, 0), QStringLiteral("db01-renamed"));
    EXPECT_EQ(row.Int(0, 1), 3389);

    // Bob takes the current values and makes his change again: both stay.
    std::optional<tagServerItem> current = bob->RefreshServer(m_server);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, QStringLiteral("db01-renamed"));
    current->port = 3390;
    EXPECT_EQ(bob->ChangeServer(*current).outcome, Outcome::Written);
    row = ServerRow();
    EXPECT_EQ(row.Text(0, 0), QStringLiteral("db01-renamed"));
    EXPECT_EQ(row.Int(0, 1), 3390);
    EXPECT_EQ(row.Text(0, 4), RoleUser(Role::Editor));

    // A delete based on an old version is refused as well; after Alice
    // deletes it, Bob's edit is told it is gone, and by whom.
    EXPECT_EQ(alice->DeleteServer(m_server).outcome, Outcome::Stale);
    ASSERT_TRUE(alice->RefreshServer(m_server));
    EXPECT_EQ(alice->DeleteServer(m_server).outcome, Outcome::Written);
    current->name = QStringLiteral("too late");
    // Bob's version is current but the row is now deleted, so the outcome is Gone rather than
    // Stale, with Alice's user in the stamp.
    const TeamWriteResult gone = bob->ChangeServer(*current);
    EXPECT_EQ(gone.outcome, Outcome::Gone);
    EXPECT_EQ(gone.stamp.changedBy, RoleUser(Role::Owner));
    EXPECT_EQ(ServerRow().Text(0, 0), QStringLiteral("db01-renamed"));

    // Renaming a group someone else renamed meanwhile is refused the same way.
    const auto [ok, groups] = alice->SelectGroups();
    ASSERT_TRUE(ok);
    // Loads the group's current version into Bob's store before Alice renames it, so his rename is
    // based on the older version.
    bob->SelectGroups();
    ASSERT_EQ(alice->RenameGroup(m_group, QStringLiteral("alice's")).outcome, Outcome::Written);
    EXPECT_EQ(bob->RenameGroup(m_group, QStringLiteral("bob's")).outcome, Outcome::Stale);
}

TEST_F(PgServerStoreTest, AServerMovesOrIsAddedOnlyIntoAGroupThatIsNotDeleted)
{
    Seed();
    auto alice = OpenAs(Role::Owner);
    auto bob = OpenAs(Role::Editor);
    ASSERT_TRUE(alice && bob);
    tagGroupItem group;
    group.name = QStringLiteral("soon gone");
    const std::int64_t doomed = alice->InsertGroup(group);
    // Bob reads groups and the server before the group is deleted, so his copies know nothing of
    // the delete.
    bob->SelectGroups();
    tagServerItem server = Loaded(*bob, m_server);
    ASSERT_EQ(alice->DeleteGroup(doomed).outcome, Outcome::Written);

    server.gid = doomed;
    const TeamWriteResult moved = bob->ChangeServer(server);
    EXPECT_EQ(moved.outcome, Outcome::Gone);
    EXPECT_EQ(moved.stamp.changedBy, RoleUser(Role::Owner));
    // Adding into the deleted group is refused the same way as moving into it.
    EXPECT_EQ(bob->AddServer(server).outcome, Outcome::Gone);
    const PgResult count =
        AdminHere().Exec("SELECT count(*) FROM deskloom_servers WHERE gid = $1", PgParams().Int(doomed));
    // Neither the move nor the add reached the table.
    EXPECT_EQ(count.Int(0, 0), 0);
}

TEST_F(PgServerStoreTest, AReadOnlyRoleIsRefusedByTheServer)
{
    Seed();
    auto reader = OpenAs(Role::Reader);
    ASSERT_TRUE(reader);
    // The store learns the role's privileges when it opens, but, as the next steps show, it still
    // sends the writes.
    EXPECT_FALSE(reader->Access().canWrite);
    EXPECT_FALSE(reader->Access().missing.isEmpty());
    tagServerItem server = Loaded(*reader, m_server);
    EXPECT_EQ(server.name, QStringLiteral("db01"));
    reader->SelectGroups();

    // The store does not stop it: the server does.
    server.name = QStringLiteral("changed by a reader");
    EXPECT_EQ(reader->ChangeServer(server).outcome, Outcome::Denied);
    EXPECT_FALSE(reader->LastWrite().Message().isEmpty());
    EXPECT_EQ(reader->DeleteServer(m_server).outcome, Outcome::Denied);
    EXPECT_EQ(reader->RenameGroup(m_group, QStringLiteral("x")).outcome, Outcome::Denied);
    tagGroupItem group;
    group.name = QStringLiteral("x");
    WriteFailure failure = WriteFailure::None;
    // Through the windows' interface the refusal is a zero id, with the cause reported as the
    // database's.
    EXPECT_EQ(reader->InsertGroup(group, &failure), 0);
    EXPECT_EQ(failure, WriteFailure::Database);
    const PgResult row = ServerRow();
    EXPECT_EQ(row.Text(0, 0), QStringLiteral("db01"));
    EXPECT_FALSE(row.Bool(0, 2));
    // The version is still the one Seed wrote, so no refused write changed the row.
    EXPECT_EQ(row.Int(0, 3), 1);
}

TEST_F(PgServerStoreTest, AServerCertificateFromAnotherCaIsRefusedAndTheSocketNeedsNoTls)
{
    TeamSource wrong = SourceFor(Role::Owner);
    // The server's certificate does not chain to this CA, so the open fails and the error names
    // the certificate.
    wrong.caFile = Env("DESKLOOM_PG_OTHER_CA");
    PgServerStore::Opened opened = PgServerStore::Open(wrong, kTeam);
    EXPECT_FALSE(opened.store);
    EXPECT_TRUE(opened.error.contains(QStringLiteral("certificate"))) << opened.error.toStdString();

    // The name checked is the one connected to: the certificate is for
    // 127.0.0.1 and localhost only.
    TeamSource byName = SourceFor(Role::Owner);
    byName.hosts = {QStringLiteral("localhost")};
    // Connecting by name must pass full verification, since localhost is one of the certificate's
    // names.
    EXPECT_TRUE(PgConnection::Open(byName).Ok());

    // The socket check runs only when the cluster reports a socket folder; otherwise the case ends
    // here and passes.
    if (Env("DESKLOOM_PG_SOCKET").isEmpty())
        return;
    TeamSource local = SourceFor(Role::Owner);
    local.transport = TeamSource::Transport::LocalSocket;
    local.socketFolder = Env("DESKLOOM_PG_SOCKET");
    const PgConnection conn = PgConnection::Open(local);
    EXPECT_TRUE(conn.Ok()) << conn.Error().toStdString();
}

TEST_F(PgServerStoreTest, QuotesSemicolonsAndPlaceholdersStayData)
{
    Seed();
    auto editor = OpenAs(Role::Editor);
    ASSERT_TRUE(editor);
    editor->SelectGroups();
    const QString values[] = {
        QStringLiteral("'; DROP TABLE deskloom_servers; --"),
        QStringLiteral("Robert'); DELETE FROM deskloom_groups;--"),
        QStringLiteral("\"quoted\" \\ backslash $1 $$ $body$"),
        QStringLiteral("服务器；分号‘引号’"),
        QStringLiteral("a\nnew line\tand tab"),
    };
    for (const QString& value : values) {
        tagGroupItem group;
        group.name = value;
        const std::int64_t gid = editor->InsertGroup(group);
        ASSERT_NE(gid, 0) << value.toStdString();
        tagServerItem server;
        server.gid = gid;
        server.name = value;
        server.ip = value;
        server.port = 3389;
        const std::int64_t id = editor->InsertServer(server);
        ASSERT_NE(id, 0) << value.toStdString();
        server.id = id;
        // The update path gets its own check: doubling the value must reach the row unchanged.
        server.name = value + value;
        EXPECT_TRUE(editor->UpdateServerRow(server)) << value.toStdString();
        // The join checks the group name as well as the server columns, read by the administrator.
        const PgResult row = AdminHere().Exec("SELECT s.name, s.ip, g.name FROM deskloom_servers s"
                                              " JOIN deskloom_groups g ON g.id = s.gid WHERE s.id = $1",
                                              PgParams().Int(id));
        ASSERT_EQ(row.Rows(), 1);
        EXPECT_EQ(row.Text(0, 0), value + value);
        EXPECT_EQ(row.Text(0, 1), value);
        EXPECT_EQ(row.Text(0, 2), value);
    }
    const PgResult counts = AdminHere().Exec(
        "SELECT (SELECT count(*) FROM deskloom_groups), (SELECT count(*) FROM deskloom_servers)");
    ASSERT_TRUE(counts.Ok());
    // The seeded row plus one per value, here 1 + 5 = 6 in each table: none of the texts ran as
    // SQL.
    EXPECT_EQ(counts.Int(0, 0), 1 + std::ssize(values));
    EXPECT_EQ(counts.Int(0, 1), 1 + std::ssize(values));
}

TEST_F(PgServerStoreTest, OnlyTheColumnsThatChangedAreSent)
{
    Seed();
    // Editors may change names only: a rename that sent every column would
    // be refused.
    const PgConnection admin = AdminHere();
    // With UPDATE on the name column alone, any statement that also set another column would be
    // refused by the server.
    ASSERT_TRUE(admin.Exec("REVOKE UPDATE ON deskloom_servers FROM deskloom_editors").Ok());
    ASSERT_TRUE(admin.Exec("GRANT UPDATE (name) ON deskloom_servers TO deskloom_editors").Ok());
    auto editor = OpenAs(Role::Editor);
    ASSERT_TRUE(editor);
    tagServerItem server = Loaded(*editor, m_server);
    server.name = QStringLiteral("renamed");
    // Only the name differs from the loaded row, so the store sends the name alone and the write
    // passes.
    EXPECT_EQ(editor->ChangeServer(server).outcome, Outcome::Written)
        << editor->LastWrite().detail.toStdString();
    server.port = 3390;
    // Now the port differs too, and that column is not granted to editors.
    EXPECT_EQ(editor->ChangeServer(server).outcome, Outcome::Denied);
    const PgResult row = ServerRow();
    EXPECT_EQ(row.Text(0, 0), QStringLiteral("renamed"));
    EXPECT_EQ(row.Int(0, 1), 3389);
}

TEST_F(PgServerStoreTest, AChangeCutOffIsNotSentAgainAndTheNextOneConnectsAfresh)
{
    Seed();
    auto editor = OpenAs(Role::Editor);
    ASSERT_TRUE(editor);
    tagServerItem server = Loaded(*editor, m_server);
    // Ends the editor store's backend on the case's database. The second argument makes the call
    // wait up to that many milliseconds for the backend to exit.
    const PgResult killed = Admin().Exec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                                         " WHERE datname = $1 AND usename = $2",
                                         PgParams().Text(Database()).Text(RoleUser(Role::Editor)));
    // Exactly one backend must have been ended, or the rest of the case would test nothing.
    ASSERT_TRUE(killed.Ok() && killed.Rows() == 1 && killed.Bool(0, 0)) << killed.Error().toStdString();

    server.name = QStringLiteral("first try");
    const TeamWriteResult cut = editor->ChangeServer(server);
    // The connection dies under this write; the store reports failure and leaves the row as it
    // was.
    EXPECT_EQ(cut.outcome, Outcome::Failed);
    EXPECT_FALSE(cut.Message().isEmpty());
    EXPECT_EQ(ServerRow().Text(0, 0), QStringLiteral("db01"));

    server.name = QStringLiteral("second try");
    // The next write succeeds, so the store connects afresh rather than staying broken.
    EXPECT_EQ(editor->ChangeServer(server).outcome, Outcome::Written);
    const PgResult row = ServerRow();
    EXPECT_EQ(row.Text(0, 0), QStringLiteral("second try"));
    // Seed wrote version 1 and one write succeeded, giving 2: the cut-off change was not sent
    // again.
    EXPECT_EQ(row.Int(0, 3), 2);
}
