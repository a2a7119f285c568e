#pragma once

#include <QString>

#include <cstdint>

class QWidget;
class SRdpCtrl;

// Handle of an item in a tree element; stable for the item's life, 0 = none.
using HTreeItem = std::uint64_t;

// Which store keeps a group or a server (see store/IServerStore.h). Row ids
// are unique within one store only.
using StoreId = std::int32_t;
inline constexpr StoreId kLocalStore = 0; // rdp.db

// One group. Stored fields first, then the fields that tie it to the trees.
struct tagGroupItem
{
    std::int64_t id = 0; // row id; 0 until stored
    QString name;
    std::int32_t del = 0; // 1 once deleted; loaders return only 0

    StoreId store = kLocalStore; // set by the store that loads or keeps it
    HTreeItem treeItem = 0;      // item in the main window's tree
    HTreeItem listItem = 0;      // item in the server-list window's tree
};

// Bits of tagServerItem::config.
namespace ServerConfig {
inline constexpr std::int64_t kRedirectDrives = 0x01;
inline constexpr std::int64_t kCustomResolution = 0x02;
inline constexpr std::int64_t kScaleProportional = 0x04;
inline constexpr std::int64_t kScaleTile = 0x08;
inline constexpr std::int64_t kScaleActualSize = 0x10;
inline constexpr std::int64_t kAdaptive = 0x20;
inline constexpr std::int64_t kAdaptiveRealTime = 0x40;
inline constexpr std::int64_t kAdaptiveOnConnect = 0x80;
// What an imported server gets: adaptive window, following it in real time.
inline constexpr std::int64_t kImported = kAdaptive | kAdaptiveRealTime;
} // namespace ServerConfig

// One server. Stored fields first (account and password plain in memory,
// protected in the database), then run-time fields of the tree and the tab.
struct tagServerItem
{
    std::int64_t id = 0;
    std::int64_t gid = 0;
    QString name;
    QString ip;
    std::int32_t port = 0;
    QString account;
    QString password;
    std::int32_t width = 0;  // below 1: the tab area's size is taken
    std::int32_t height = 0; // same rule
    std::int64_t config = 0; // ServerConfig bits; low 32 bits stored
    std::int64_t flag = 0;   // reserved, always 0
    std::int32_t del = 0;

    StoreId store = kLocalStore; // set by the store that loads or keeps it
    HTreeItem treeItem = 0;      // key of the server table and of its session
    HTreeItem groupTreeItem = 0;
    HTreeItem listItem = 0;
    HTreeItem groupListItem = 0;
    std::int32_t sessionState = 0; // 0 = no tab
    std::uint64_t tabItem = 0;     // the tab strip's id of the server's tab
    SRdpCtrl* rdpCtrl = nullptr;
    QWidget* connectingPanel = nullptr;
    QWidget* connectingText = nullptr;
    QWidget* disconnectedPanel = nullptr;
    QWidget* disconnectedText = nullptr;
    QWidget* reconnectButton = nullptr;
    std::int32_t inFullScreen = 0;
    std::uintptr_t fullScreenWnd = 0; // handle of the full-screen window showing the session
    std::int32_t displayFitted = 0;
};

// Takes the stored fields of `from` (what the server dialog edits and the
// database keeps) and leaves the tree and session fields of `to` as they are.
inline void AssignStoredFields(tagServerItem& to, const tagServerItem& from)
{
    to.id = from.id;
    to.gid = from.gid;
    to.name = from.name;
    to.ip = from.ip;
    to.port = from.port;
    to.account = from.account;
    to.password = from.password;
    to.width = from.width;
    to.height = from.height;
    to.config = from.config;
    to.flag = from.flag;
    to.del = from.del;
    to.store = from.store;
}
