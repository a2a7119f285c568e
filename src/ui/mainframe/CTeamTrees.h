#pragma once

#include "settings/TeamSourceSettings.h"
#include "store/Records.h"
#include "teamstore/PgServerStore.h"
#include "teamstore/TeamChange.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CMainFrameDriver;
class ServerStores;
class TeamCredentials;
namespace teamstore {
class TeamChangeListener;
}

// The team sources of config.ini in the trees. Each source is opened on a
// thread of its own (its role's password asked first in the program's
// dialog and kept in memory for this run only); once it answers, its store
// joins ServerStores and its groups follow the local ones in both trees,
// with the team image and the source's name in their tooltips, each server
// with who changed it last and when. Then its change listener's reports are
// applied through the driver's own paths as they come: nothing collapses or
// scrolls, and an open session keeps running (a changed server is used as
// changed at its next connection; a deleted one keeps its tab, is said once
// and leaves the trees with its tab).
class CTeamTrees : public QObject
{
    Q_OBJECT

public:
    // The password of a source's role, asked when connecting; nothing when
    // the user would rather not connect now.
    using PasswordAsker = std::function<std::optional<QString>(const TeamSourceSetting&)>;

    // credentials: this user's accounts for team servers (may be null).
    CTeamTrees(CMainFrameDriver& driver, ServerStores& stores, const CIniHelper& ini,
               std::shared_ptr<TeamCredentials> credentials);
    ~CTeamTrees() override;
    CTeamTrees(const CTeamTrees&) = delete;
    CTeamTrees& operator=(const CTeamTrees&) = delete;

    void SetPasswordAsker(PasswordAsker asker) { m_askPassword = std::move(asker); }

    // Opens every source of the settings (after the ones open now are taken
    // out of the trees, as after the sources dialog changed them).
    void Start();
    // Sources still connecting.
    int Pending() const;

    // The open team store of that id, or null.
    teamstore::PgServerStore* TeamStore(StoreId id) const;
    // The source's name for a message, or empty when the id is no team store's.
    QString SourceName(StoreId id) const;

    // Keeps the account and password of a team server in this user's store.
    void KeepCredentials(const tagServerItem& server);

    // A server whose row someone else deleted while its tab was open.
    bool IsGone(HTreeItem key) const { return m_goneServers.count(key) != 0; }
    // The tab of that server closed: a server deleted elsewhere leaves now.
    void TabClosed(HTreeItem key);

    // The tooltips and the team image of the items of a store.
    void DecorateGroup(HTreeItem item);
    void DecorateServer(HTreeItem key);

private:
    struct Source
    {
        TeamSourceSetting setting;
        StoreId id = 0;
        std::shared_ptr<teamstore::PgServerStore> store;
        std::unique_ptr<teamstore::TeamChangeListener> listener;
        std::unique_ptr<QFutureWatcher<teamstore::PgServerStore::Opened>> opening;
        bool wantsPassword = false; // a socket source whose server asked for one
    };

    void Open(Source& source);
    void OnOpened(Source& source, const teamstore::PgServerStore::Opened& opened);
    void Load(Source& source);
    void Listen(Source& source);
    void Close(Source& source);
    Source* SourceOf(StoreId id) const;

    void Apply(StoreId id, const QList<teamstore::TeamChange>& changes);
    void ApplyGroup(Source& source, std::int64_t id);
    void ApplyServer(Source& source, std::int64_t id);
    // Adds the servers of a group that is new to the trees.
    void AddServersOf(Source& source, const tagGroupItem& group);
    void ServerGone(HTreeItem key);
    void GroupGone(HTreeItem item);

    // This user's account and password for a server of the source.
    void FillCredentials(const Source& source, tagServerItem& server) const;

    HTreeItem GroupItem(StoreId store, std::int64_t id) const;
    HTreeItem ServerItem(StoreId store, std::int64_t id) const;

    CMainFrameDriver& m_driver;
    ServerStores& m_stores;
    const CIniHelper& m_ini;
    std::shared_ptr<TeamCredentials> m_credentials;
    PasswordAsker m_askPassword;
    std::vector<std::unique_ptr<Source>> m_sources;
    // Passwords typed in this run, by source name; never written anywhere.
    std::map<QString, QString> m_passwords;
    // Ids are never used twice in a run: a report of a closed source finds nothing.
    StoreId m_nextId = 1;
    std::set<HTreeItem> m_goneServers;
    std::set<HTreeItem> m_goneGroups;
};
