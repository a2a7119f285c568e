#pragma once

#include <QString>

namespace platform {

// The data folder holds the servers' passwords: only its owner may enter it,
// and only its owner may read what is inside.

// Creates the folder (and any missing parents) and leaves the folder itself
// at mode 0700. True when the folder exists afterwards.
bool MakePrivateFolder(const QString& path);

// Takes the group and other bits off the folder and everything below it that
// belongs to this user: folders end up at most 0700, files at most 0600.
// Content, owner bits and things of other owners are left alone; symbolic
// links are neither followed nor changed.
void TightenPrivateTree(const QString& path);

} // namespace platform
