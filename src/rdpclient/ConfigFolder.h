#pragma once

#include <QString>

namespace rdpclient {

// FreeRDP's configuration folder holds the certificates the user chose to
// trust: only the user may read or change them, whatever the umask.

// Creates the folder (mode 0700) or takes an existing one back to 0700.
bool PrepareConfigFolder(const QString& path);

// Everything FreeRDP wrote below the folder: files 0600, folders 0700.
// Symbolic links are left alone.
void TightenConfigFolder(const QString& path);

} // namespace rdpclient
