#pragma once

#include <QString>

#include <functional>
#include <memory>

class CIniDriver;
class ServerStores;
class TeamCredentials;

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
};
