#pragma once

#include "teamstore/RowVersions.h"

#include <QByteArray>
#include <QMetaType>

#include <cstdint>
#include <optional>
#include <vector>

namespace teamstore {

// A row of a team source that changed since one side last saw it.
struct TeamChange
{
    enum class Table
    {
        Group,
        Server,
    };
    enum class Kind
    {
        Added,   // new, or brought back from deleted
        Changed, // a newer version of a row known before
        Deleted, // marked deleted, or removed by an administrator
    };
    Table table = Table::Server;
    Kind kind = Kind::Changed;
    std::int64_t id = 0;
    std::int64_t version = 0;

    bool operator==(const TeamChange&) const = default;
};

// A row's state as the database reports it (a notification or a row of a
// resynchronisation).
struct RowReport
{
    TeamChange::Table table = TeamChange::Table::Server;
    std::int64_t id = 0;
    std::int64_t version = 0;
    bool del = false;
    bool gone = false; // removed from the table
};

// A notification's payload, or nothing when it is not one of ours.
std::optional<RowReport> ParseRowReport(const QByteArray& payload);

// Turns reports into changes against the versions already seen: reports of
// versions seen before are dropped (a notification that arrives after the
// resynchronisation that covered it, a duplicate).
class ChangeTracker
{
public:
    explicit ChangeTracker(RowVersions known = {}) : m_known(std::move(known)) {}

    std::optional<TeamChange> Apply(const RowReport& report);
    // Every row of the tables as read now: what changed, appeared or went
    // away since the versions seen.
    std::vector<TeamChange> Resync(const std::vector<RowReport>& all);

    const RowVersions& Known() const { return m_known; }

private:
    RowVersions m_known;
};

} // namespace teamstore

Q_DECLARE_METATYPE(teamstore::TeamChange)
