#pragma once

#include <QString>

#include <span>
#include <vector>

namespace teamstore {

class PgConnection;

// The channel the tables' triggers notify on.
inline constexpr char kChangeChannel[] = "deskloom_changes";

// One step of the schema: the statements that take it from version - 1 to
// version, run in one transaction.
struct SchemaStep
{
    int version = 0;
    std::vector<const char*> statements;
};

// The program's steps, oldest first.
std::span<const SchemaStep> TeamSchemaSteps();

struct SchemaOutcome
{
    enum class State
    {
        Ready,    // at the program's version already
        Created,  // made from nothing by this call
        Upgraded, // taken from an older version by this call
        NoRights, // older, and this role cannot upgrade it: `message` names what is missing
        TooNew,   // a newer program made it
        Failed,   // a statement failed; nothing of that step was kept
    };
    State state = State::Failed;
    int found = 0;   // the version before this call
    int current = 0; // the version after it
    QString message; // for the user, empty when ready
    bool Usable() const
    {
        return state == State::Ready || state == State::Created || state == State::Upgraded;
    }
};

// Brings a database to the last of `steps`, each step in a transaction of
// its own under an advisory lock (two programs starting together upgrade
// once), or says why it cannot.
SchemaOutcome PrepareSchema(const PgConnection& conn, std::span<const SchemaStep> steps = TeamSchemaSteps());

// What the connected role may do with the tables.
struct TeamAccess
{
    bool canRead = false;
    bool canWrite = false;
    QString missing; // for the user: what is missing for reading or writing
};
TeamAccess CheckAccess(const PgConnection& conn);

} // namespace teamstore
