#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace platform {

// The files of the data folder are used only when they are the user's. A
// symbolic link is followed when the link itself is the user's (a link
// another user planted is not), and what is opened at its end must be a
// regular file of the user.

// The target a symbolic link holds, as written in it.
std::optional<QByteArray> ReadLink(const QByteArray& link);

// The end of the chain of the user's own links that starts at path (path
// itself when it is no link, or missing). Nothing when a link of another
// user, or a chain too long, stands in the way.
std::optional<QString> OwnLinkTarget(const QString& path);

// Opens that end with O_NOFOLLOW (flags may hold O_CREAT: a new file gets
// `mode`). Invalid when it cannot be opened or is not a regular file of this
// user; errno then says why (EPERM: another user's). `info` gets the file's
// status on success.
UniqueFd OpenOwnFile(const QString& path, int flags, mode_t mode = 0600, struct stat* info = nullptr);

} // namespace platform
