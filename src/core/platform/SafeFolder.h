#pragma once

#include <QString>

namespace platform {

// Why a folder cannot hold the user's secrets.
enum class FolderRefusal
{
    OtherOwner,   // the folder (or a link on the way to it) belongs to another user
    OpenToOthers, // other users may write in the folder
};

struct FolderCheck
{
    enum class Outcome
    {
        Safe,     // every folder on the way passed
        Refused,  // another user could change what is in it
        Unusable, // a folder could not be made or is not a folder
    };
    Outcome outcome = Outcome::Unusable;
    QString folder; // unless Safe: the folder on the way that decided it
    FolderRefusal refusal = FolderRefusal::OtherOwner;
};

// Makes the missing folders of the absolute path and judges every folder on
// it, following links. The last `ownCount` folders are the program's own:
// made 0700 when missing, they must belong to the user and be closed to
// other users. The folders above them are judged as shared folders usually
// are: they belong to root or the user and are closed to other users, unless
// they are sticky and root's (as /tmp is). A link on the way must belong to
// root or the user. "Closed to other users": nobody else may write, and a
// group may write only when the user is its one member. Nothing that
// already exists is changed.
FolderCheck PrepareSafeFolder(const QString& path, int ownCount);

} // namespace platform
