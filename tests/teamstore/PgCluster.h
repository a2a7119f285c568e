#pragma once

// The test cluster of scripts/test-postgres, found through its DESKLOOM_PG_*
// lines, and a fresh database for each case.

#include "teamstore/PgConnection.h"
#include "teamstore/TeamSource.h"
#include "teamstore/TeamWriteResult.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace teamstore {

inline void PrintTo(TeamWriteResult::Outcome outcome, std::ostream* os)
{
    static const char* const names[] = {"Written", "Unchanged", "Stale", "Gone", "Denied", "Failed"};
    *os << names[static_cast<int>(outcome)];
}

} // namespace teamstore

namespace teamtest {

enum class Role
{
    Admin,
    Owner,
    Editor,
    Reader,
};

inline QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

inline bool ClusterAvailable()
{
    return !Env("DESKLOOM_PG_HOST").isEmpty() && !Env("DESKLOOM_PG_PORT").isEmpty() &&
           !Env("DESKLOOM_PG_CA").isEmpty() && !Env("DESKLOOM_PG_ADMIN_PASSWORD").isEmpty();
}

// The variables that name each role's user and password.
struct RoleVariables
{
    const char* user;
    const char* password;
};

inline RoleVariables VariablesOf(Role role)
{
    static const RoleVariables variables[] = {
        {"DESKLOOM_PG_ADMIN_USER", "DESKLOOM_PG_ADMIN_PASSWORD"},
        {"DESKLOOM_PG_OWNER_USER", "DESKLOOM_PG_OWNER_PASSWORD"},
        {"DESKLOOM_PG_EDITOR_USER", "DESKLOOM_PG_EDITOR_PASSWORD"},
        {"DESKLOOM_PG_READER_USER", "DESKLOOM_PG_READER_PASSWORD"},
    };
    return variables[static_cast<int>(role)];
}

inline QString RoleUser(Role role)
{
    return Env(VariablesOf(role).user);
}

inline QString RolePassword(Role role)
{
    return Env(VariablesOf(role).password);
}

// A TLS source (verify-full against the test CA) for a role and a database.
inline teamstore::TeamSource Source(Role role, const QString& database)
{
    teamstore::TeamSource source;
    source.name = QStringLiteral("test");
    source.hosts = {Env("DESKLOOM_PG_HOST")};
    source.port = Env("DESKLOOM_PG_PORT").toInt();
    source.caFile = Env("DESKLOOM_PG_CA");
    source.database = database;
    source.user = RoleUser(role);
    source.password = RolePassword(role);
    return source;
}

// Each case gets a database of its own, made from the cluster's database
// (its grants and default privileges come with it) and dropped after.
class ClusterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!ClusterAvailable())
            GTEST_SKIP()
                << "no test PostgreSQL (DESKLOOM_PG_* unset): run `bash scripts/test-postgres start` "
                   "and export its lines";
        static int counter = 0;
        m_database = QStringLiteral("dk_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        m_admin = teamstore::PgConnection::Open(Source(Role::Admin, QStringLiteral("postgres")));
        ASSERT_TRUE(m_admin.Ok()) << m_admin.Error().toStdString();
        // The name is ours (letters, digits, '_'): an identifier cannot be a
        // parameter.
        const QByteArray create = "CREATE DATABASE " + m_database.toLatin1() + " TEMPLATE " +
                                  Env("DESKLOOM_PG_DATABASE").toLatin1() + " OWNER " +
                                  RoleUser(Role::Owner).toLatin1();
        const teamstore::PgResult made = m_admin.Exec(create.constData());
        ASSERT_TRUE(made.Ok()) << made.Error().toStdString();
    }
    void TearDown() override
    {
        if (m_database.isEmpty() || !m_admin.Ok())
            return;
        const QByteArray drop = "DROP DATABASE IF EXISTS " + m_database.toLatin1() + " WITH (FORCE)";
        m_admin.Exec(drop.constData());
    }

    teamstore::TeamSource SourceFor(Role role) const { return Source(role, m_database); }
    // The admin's connection to the case's database.
    teamstore::PgConnection AdminHere() const
    {
        return teamstore::PgConnection::Open(SourceFor(Role::Admin));
    }
    const teamstore::PgConnection& Admin() const { return m_admin; }
    const QString& Database() const { return m_database; }

private:
    QString m_database;
    teamstore::PgConnection m_admin;
};

} // namespace teamtest
