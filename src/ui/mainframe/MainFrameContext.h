#pragma once

#include "store/Records.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CIniDriver;
class QWidget;
class ServerStores;
class TeamCredentials;

// An account and password typed for one connect.
struct TypedCredentials
{
    QString account;
    QString password;
};

// What the main window is given by the application that puts it together.
struct MainFrameContext
{
    std::shared_ptr<CIniDriver> settings;
    // Where the groups and servers are kept: the local store first.
    std::shared_ptr<ServerStores> stores;
    // This user's own accounts and passwords for team servers (null: none kept).
    std::shared_ptr<TeamCredentials> teamCredentials;
    // The data folder (dkdata); the sessions keep their certificates below it.
    QString dataFolder;
    QString versionText;
    // The tray's "force exit": the application skips its orderly shutdown.
    std::function<void()> requestForceExit;
    // Whether the desktop shows a notification area now (unset: it does).
    std::function<bool()> trayAvailable;
    // The main menu's choice of how saved passwords are protected (unset: not offered).
    std::function<void(QWidget* parent)> choosePasswordProtection;
    // Asks for the account and password of a server whose saved ones no key
    // at hand opens, for this connect only (unset or nothing: no connect).
    std::function<std::optional<TypedCredentials>(QWidget* parent, const tagServerItem& server)>
        askCredentials;
};
