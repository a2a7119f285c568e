#pragma once

#include <QString>

namespace platform {

// Where the program keeps its data folder. A copy in a folder of its own (a
// portable installation) keeps it beside the executable; a copy installed
// where the user cannot write (/usr/bin) keeps it in the user's data folder.
struct DataFolder
{
    QString path;       // the data folder to use; empty when none can be written
    QString unwritable; // with an empty path: the folder that could not be written
};

// $XDG_DATA_HOME, or ~/.local/share when it is not set or not absolute.
QString UserDataFolder();

// <executableFolder>/<name> when the executable's folder can be written, or
// that data folder exists and can be written; otherwise <userFolder>/<name>,
// created (mode 0700) when missing.
DataFolder ResolveDataFolder(const QString& executableFolder, const QString& userFolder, const QString& name);

} // namespace platform
