/*
 * Keeps groups and servers for IServerStore in two public vectors, so a test can read everything
 * written, including deleted rows. Inserts append a copy and give it the next id from one counter
 * that groups and servers share. Deletes only set del, and the Select methods return copies of the
 * rows without it. Updates find their row by id through Group or Server and return false when no
 * row has that id.
 */
#pragma once

#include "store/IServerStore.h"

#include <algorithm>

// A store kept in memory with an id of its own: what a second kind of store
// looks like to the windows. Records what was written to it.
class MemoryStore final : public IServerStore
{
public:
    explicit MemoryStore(StoreId id) : m_id(id) {}

    StoreId Id() const override { return m_id; }
    bool IsNewStore() const override { return false; }
    bool IsDamaged() const override { return false; }
    QString Location() const override { return QStringLiteral("memory"); }

    std::pair<bool, GroupList> SelectGroups() override
    {
        GroupList live;
        std::copy_if(groups.begin(), groups.end(), std::back_inserter(live),
                     [](const auto& g) { return !g.del; });
        return {true, live};
    }
    std::int64_t InsertGroup(const tagGroupItem& group, WriteFailure* = nullptr) override
    {
        groups.push_back(group);
        // The caller's id is overwritten. For example, inserting a group and then a server gives
        // ids 1 and 2.
        groups.back().id = ++m_lastId;
        return m_lastId;
    }
    bool UpdateGroupName(const tagGroupItem& group) override
    {
        tagGroupItem* row = Group(group.id);
        // The comma expression assigns the name and then yields true. A missing row short-circuits
        // to false without writing anything.
        return row && (row->name = group.name, true);
    }
    bool MarkGroupDeleted(std::int64_t id) override
    {
        tagGroupItem* row = Group(id);
        return row && (row->del = 1, true);
    }

    std::pair<bool, ServerList> SelectServers() override
    {
        ServerList live;
        std::copy_if(servers.begin(), servers.end(), std::back_inserter(live),
                     [](const auto& s) { return !s.del; });
        return {true, live};
    }
    std::int64_t InsertServer(const tagServerItem& server, WriteFailure* = nullptr) override
    {
        servers.push_back(server);
        servers.back().id = ++m_lastId;
        return m_lastId;
    }
    bool UpdateServerRow(const tagServerItem& server) override
    {
        tagServerItem* row = Server(server.id);
        if (!row)
            return false;
        // The row is chosen by server.id, and AssignStoredFields decides which fields are copied
        // onto it.
        AssignStoredFields(*row, server);
        return true;
    }
    bool MarkServerDeleted(std::int64_t id) override
    {
        tagServerItem* row = Server(id);
        return row && (row->del = 1, true);
    }

    tagGroupItem* Group(std::int64_t id)
    {
        auto it = std::find_if(groups.begin(), groups.end(), [id](const auto& g) { return g.id == id; });
        // The pointer points into the vector, so a later insert that makes the vector grow leaves
        // it dangling.
        return it != groups.end() ? &*it : nullptr;
    }
    tagServerItem* Server(std::int64_t id)
    {
        auto it = std::find_if(servers.begin(), servers.end(), [id](const auto& s) { return s.id == id; });
        return it != servers.end() ? &*it : nullptr;
    }

    GroupList groups;
    ServerList servers;

private:
    StoreId m_id;
    // Zero before any insert, so the first id handed out is 1.
    std::int64_t m_lastId = 0;
};
