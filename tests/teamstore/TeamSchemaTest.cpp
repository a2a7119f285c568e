// The schema on a real server: made from nothing by a role that may, taken
// up step by step, a failed step leaving nothing behind, and a role that may
// not told exactly what it lacks.
#include "PgCluster.h"

#include "teamstore/TeamSchema.h"

#include <thread>

using namespace teamstore;
using namespace teamtest;
using State = SchemaOutcome::State;

namespace {

class TeamSchemaTest : public ClusterTest
{
protected:
    int StoredVersion() const
    {
        const PgResult version = AdminHere().Exec("SELECT max(version) FROM deskloom_schema");
        return version.Ok() && version.Rows() == 1 ? static_cast<int>(version.Int(0, 0)) : -1;
    }
    bool TableExists(const char* name) const
    {
        const PgResult exists = AdminHere().Exec("SELECT to_regclass($1) IS NOT NULL",
                                                 PgParams().Text(QString::fromLatin1(name)));
        return exists.Ok() && exists.Bool(0, 0);
    }
};

} // namespace

TEST_F(TeamSchemaTest, TheOwnerCreatesItOnceAndNoTableHasACredentialColumn)
{
    const PgConnection owner = PgConnection::Open(SourceFor(Role::Owner));
    ASSERT_TRUE(owner.Ok()) << owner.Error().toStdString();
    const int last = TeamSchemaSteps().back().version;

    SchemaOutcome outcome = PrepareSchema(owner);
    EXPECT_EQ(outcome.state, State::Created) << outcome.message.toStdString();
    EXPECT_EQ(outcome.found, 0);
    EXPECT_EQ(outcome.current, last);
    EXPECT_EQ(StoredVersion(), last);

    outcome = PrepareSchema(owner);
    EXPECT_EQ(outcome.state, State::Ready);
    EXPECT_TRUE(outcome.message.isEmpty());

    // Credentials stay with each user: there is no column to put them in.
    const PgResult columns =
        AdminHere().Exec("SELECT count(*) FROM information_schema.columns"
                         " WHERE table_name LIKE 'deskloom%'"
                         " AND (column_name ILIKE '%account%' OR column_name ILIKE '%pass%')");
    ASSERT_TRUE(columns.Ok());
    EXPECT_EQ(columns.Int(0, 0), 0);
}

TEST_F(TeamSchemaTest, UpgradesStepByStepAndAFailedStepLeavesNothing)
{
    const PgConnection owner = PgConnection::Open(SourceFor(Role::Owner));
    ASSERT_TRUE(owner.Ok());
    const auto steps = TeamSchemaSteps();
    ASSERT_GE(steps.size(), 2u);

    // A database left at the first step by an older program.
    EXPECT_EQ(PrepareSchema(owner, steps.first(1)).state, State::Created);
    EXPECT_EQ(StoredVersion(), 1);
    SchemaOutcome outcome = PrepareSchema(owner);
    EXPECT_EQ(outcome.state, State::Upgraded) << outcome.message.toStdString();
    EXPECT_EQ(outcome.found, 1);
    EXPECT_EQ(outcome.current, steps.back().version);

    // A next step whose second statement fails: its first one is undone too.
    std::vector<SchemaStep> next(steps.begin(), steps.end());
    next.push_back(
        {steps.back().version + 1,
         {"CREATE TABLE deskloom_extra (id integer)", "ALTER TABLE deskloom_nowhere ADD COLUMN x integer"}});
    outcome = PrepareSchema(owner, next);
    EXPECT_EQ(outcome.state, State::Failed);
    EXPECT_EQ(outcome.current, steps.back().version);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("deskloom_nowhere")))
        << outcome.message.toStdString();
    EXPECT_EQ(StoredVersion(), steps.back().version);
    EXPECT_FALSE(TableExists("deskloom_extra"));
}

TEST_F(TeamSchemaTest, ARoleThatMayNotSaysWhatIsMissing)
{
    const PgConnection editor = PgConnection::Open(SourceFor(Role::Editor));
    ASSERT_TRUE(editor.Ok()) << editor.Error().toStdString();

    // Nothing there, and the editor may not create in the schema.
    SchemaOutcome outcome = PrepareSchema(editor);
    EXPECT_EQ(outcome.state, State::NoRights);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("模式 public 的 CREATE 权限")))
        << outcome.message.toStdString();
    EXPECT_FALSE(TableExists("deskloom_groups"));

    // An older schema the owner made: upgrading it takes the tables' owner.
    const PgConnection owner = PgConnection::Open(SourceFor(Role::Owner));
    ASSERT_EQ(PrepareSchema(owner, TeamSchemaSteps().first(1)).state, State::Created);
    outcome = PrepareSchema(editor);
    EXPECT_EQ(outcome.state, State::NoRights);
    for (const char* table : {"deskloom_schema", "deskloom_groups", "deskloom_servers"}) {
        EXPECT_TRUE(
            outcome.message.contains(QStringLiteral("表 %1 的所有权").arg(QString::fromLatin1(table))))
            << outcome.message.toStdString();
    }
    EXPECT_EQ(StoredVersion(), 1);

    // Made by a newer program: left alone.
    ASSERT_EQ(PrepareSchema(owner).state, State::Upgraded);
    ASSERT_TRUE(AdminHere().Exec("UPDATE deskloom_schema SET version = 99").Ok());
    outcome = PrepareSchema(owner);
    EXPECT_EQ(outcome.state, State::TooNew);
    EXPECT_EQ(outcome.found, 99);
}

TEST_F(TeamSchemaTest, AccessIsReadFromTheDatabase)
{
    const PgConnection owner = PgConnection::Open(SourceFor(Role::Owner));
    ASSERT_EQ(PrepareSchema(owner).state, State::Created);
    struct Case
    {
        Role role;
        bool read;
        bool write;
    };
    for (const Case& c :
         {Case{Role::Owner, true, true}, Case{Role::Editor, true, true}, Case{Role::Reader, true, false}}) {
        const PgConnection conn = PgConnection::Open(SourceFor(c.role));
        ASSERT_TRUE(conn.Ok());
        const TeamAccess access = CheckAccess(conn);
        EXPECT_EQ(access.canRead, c.read) << RoleUser(c.role).toStdString();
        EXPECT_EQ(access.canWrite, c.write) << RoleUser(c.role).toStdString();
        EXPECT_EQ(access.missing.isEmpty(), c.write) << access.missing.toStdString();
    }
}

TEST_F(TeamSchemaTest, TwoProgramsStartingTogetherCreateItOnce)
{
    // Both find nothing; one creates, the other waits and finds it made.
    const PgConnection first = PgConnection::Open(SourceFor(Role::Owner));
    const PgConnection second = PgConnection::Open(SourceFor(Role::Owner));
    ASSERT_TRUE(first.Ok() && second.Ok());
    SchemaOutcome a;
    SchemaOutcome b;
    std::thread other([&] { b = PrepareSchema(second); });
    a = PrepareSchema(first);
    other.join();
    EXPECT_TRUE(a.Usable()) << a.message.toStdString();
    EXPECT_TRUE(b.Usable()) << b.message.toStdString();
    EXPECT_EQ((a.state == State::Created) + (b.state == State::Created), 1);
    EXPECT_EQ(StoredVersion(), TeamSchemaSteps().back().version);
}
