#pragma once

#include "store/Records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Why a write stored nothing.
enum class WriteFailure
{
    None,
    Refused,  // values the stored form cannot carry: an empty account or password, or U+0000 in one
    Database, // the store did not take them: locked by another program, read-only, full disk, damaged
};

// Where groups and servers are kept, as the windows see it: the local store
// (CDbHelper over rdp.db) is one; a list shared by a team may be another.
// Each change is one transaction of its own, deletion is by mark only, and
// failures are results (false, id 0, a false flag with an empty list). The
// records a store returns carry its id in their `store` field.
class IServerStore
{
public:
    using GroupList = std::vector<tagGroupItem>;
    using ServerList = std::vector<tagServerItem>;

    virtual ~IServerStore() = default;

    virtual StoreId Id() const = 0;
    // True when the store was made empty by this start (it then gets the
    // first group).
    virtual bool IsNewStore() const = 0;
    // True once the store was found damaged: nothing is written into it.
    virtual bool IsDamaged() const = 0;
    // Where the store is, as a user would look for it (a file, a server).
    virtual QString Location() const = 0;

    virtual std::pair<bool, GroupList> SelectGroups() = 0;
    // `failure` (when given) tells why nothing was stored.
    virtual std::int64_t InsertGroup(const tagGroupItem& group, WriteFailure* failure = nullptr) = 0;
    virtual bool UpdateGroupName(const tagGroupItem& group) = 0;
    virtual bool MarkGroupDeleted(std::int64_t id) = 0;

    virtual std::pair<bool, ServerList> SelectServers() = 0;
    virtual std::int64_t InsertServer(const tagServerItem& server, WriteFailure* failure = nullptr) = 0;
    virtual bool UpdateServerRow(const tagServerItem& server) = 0;
    virtual bool MarkServerDeleted(std::int64_t id) = 0;

    // A store shared with others may refuse a change for a reason the user
    // should read: someone else changed or deleted the row first (who and
    // when), or this user may only read. The last refusal in the user's
    // words; empty when the store has nothing to add to "failed".
    virtual QString LastRefusal() const { return {}; }
    // A row as stored now, read again after a refusal, when the store can.
    virtual std::optional<tagGroupItem> ReadGroupAgain(std::int64_t id)
    {
        (void)id;
        return std::nullopt;
    }
    virtual std::optional<tagServerItem> ReadServerAgain(std::int64_t id)
    {
        (void)id;
        return std::nullopt;
    }
    // True when this user may look but not change anything.
    virtual bool IsReadOnly() const { return false; }

protected:
    IServerStore() = default;
    IServerStore(const IServerStore&) = default;
    IServerStore& operator=(const IServerStore&) = default;
};
