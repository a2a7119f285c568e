#pragma once

#include "platform/SafeFolder.h"

#include <QString>

#include <vector>

namespace platform {

// A candidate data folder passed over because another user could change
// what is in it.
struct RefusedFolder
{
    using Reason = FolderRefusal;
    QString dataFolder; // the data folder that was not used
    QString folder;     // the folder on its way that is the reason
    Reason reason;
};

// Where the program keeps its data folder. A copy in a folder of its own (a
// portable installation) keeps it beside the executable; a copy installed
// in a system folder or where the user cannot write (/usr/bin) keeps it in
// the user's data folder. Either is used only when no other user can change
// what is in it (see PrepareSafeFolder).
struct DataFolder
{
    QString path;                       // the data folder to use; empty when none can be written
    QString unwritable;                 // with an empty path: the folder that could not be written
    std::vector<RefusedFolder> refused; // the candidates passed over, in order
};

// $XDG_DATA_HOME, or ~/.local/share when it is not set or not absolute.
QString UserDataFolder();

// <executableFolder>/<name> when that data folder exists and can be written,
// or when the executable's folder can be written and is no system folder
// (/usr, /opt…); otherwise <userFolder>/<name>, created (mode 0700) when
// missing. userFolder is the program's own folder in the user's data folder
// and is judged as the data folder is.
DataFolder ResolveDataFolder(const QString& executableFolder, const QString& userFolder, const QString& name);

} // namespace platform
