/*
 * Walks an absolute path name by name from the root, creating missing folders and judging each
 * folder and link it meets. Steps turns a path into a queue of names. A link's target is split the
 * same way and pushed onto the front of the queue, so links are resolved within this walk. `at`
 * holds the real folder reached so far. Each Step's own flag marks the folders that need the
 * stricter checks, and OpenToOthers with GroupOfUserAlone decides whether other users can write.
 * The first folder that fails ends the walk and is reported.
 */
#include "platform/SafeFolder.h"

#include "platform/OwnFile.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Counts links over the whole walk, not per chain: the 41st link met anywhere ends it as Unusable.
constexpr int kMaxLinks = 40;

struct Step
{
    QByteArray name;
    bool own;
};

// A group whose one member is the user: a user private group, as Debian
// gives every user, writes for the user alone.
bool GroupOfUserAlone(gid_t gid, uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    const group* members = ::getgrgid(gid);
    if (!user || !members)
        return false;
    const QByteArray userName(user->pw_name);
    const bool primary = user->pw_gid == gid;
    bool listed = false;
    // Any listed member other than the user rules the group out at once. An empty list leaves the
    // decision to the primary-group test.
    for (char** name = members->gr_mem; *name; ++name) {
        if (userName != *name)
            return false;
        listed = true;
    }
    // The user must belong to the group, either through its primary gid or through the member
    // list.
    if (!primary && !listed)
        return false;
    // Anyone else whose primary group it is writes there too.
    bool alone = true;
    ::setpwent();
    while (const passwd* other = ::getpwent()) {
        if (other->pw_gid == gid && other->pw_uid != uid)
            alone = false;
    }
    ::endpwent();
    return alone;
}

bool OpenToOthers(const struct stat& info, uid_t uid)
{
    if (info.st_mode & S_IWOTH)
        return true;
    // Example: 0775 passes when its group is the user's own, 0775 with a group another account
    // shares is refused, and 0757 is refused outright.
    return (info.st_mode & S_IWGRP) && !GroupOfUserAlone(info.st_gid, uid);
}

std::deque<Step> Steps(const QByteArray& path, bool lastOwn)
{
    std::deque<Step> steps;
    // Empty names and "." are dropped, while ".." is kept for the walk to handle. Example:
    // "/a//./b/" gives a, b.
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty() && name != ".")
            steps.push_back({name, false});
    }
    // Only the final name takes lastOwn. The folders leading to a link's target are judged as
    // shared ones.
    if (!steps.empty())
        steps.back().own = lastOwn;
    return steps;
}

// Unusable outcomes also carry the default OtherOwner refusal, since the field is always filled.
FolderCheck Decided(FolderCheck::Outcome outcome, const QByteArray& folder,
                    FolderRefusal refusal = FolderRefusal::OtherOwner)
{
    return {outcome, QFile::decodeName(folder), refusal};
}

} // namespace

FolderCheck PrepareSafeFolder(const QString& path, int ownCount)
{
    const uid_t uid = ::geteuid();
    std::deque<Step> steps = Steps(QFile::encodeName(path), false);
    // Example: with "/home/u/.local/share/app" and ownCount 1, only "app" is own.
    for (auto step = steps.rbegin(); step != steps.rend() && ownCount > 0; ++step, --ownCount)
        step->own = true;

    QByteArray at; // the real folder reached so far; empty for /
    int links = 0;
    while (!steps.empty()) {
        const Step step = steps.front();
        steps.pop_front();
        if (step.name == "..") {
            // Goes up from the real folder, not from the text, so ".." after a link to /x/y leads
            // to /x. At the root, lastIndexOf gives 0 or -1, and `at` stays empty.
            at.truncate(std::max<qsizetype>(at.lastIndexOf('/'), 0));
            continue;
        }
        // Since `at` starts empty, the first name is looked up under /.
        const QByteArray folder = at + '/' + step.name;
        struct stat info = {};
        if (::lstat(folder.constData(), &info) != 0) {
            // Only a missing entry is created. EEXIST, meaning something appeared meanwhile, is
            // accepted, and the second lstat judges whatever stands there now.
            if (errno != ENOENT ||
                (::mkdir(folder.constData(), step.own ? 0700 : 0755) != 0 && errno != EEXIST) ||
                ::lstat(folder.constData(), &info) != 0)
                return Decided(FolderCheck::Outcome::Unusable, folder);
        }
        if (S_ISLNK(info.st_mode)) {
            // Whoever owns the link chooses where it leads.
            if (info.st_uid != 0 && info.st_uid != uid)
                return Decided(FolderCheck::Outcome::Refused, folder);
            const std::optional<QByteArray> target = ReadLink(folder);
            if (++links > kMaxLinks || !target)
                return Decided(FolderCheck::Outcome::Unusable, folder);
            // An absolute target restarts from the root. A relative one continues from `at`, the
            // folder that holds the link.
            if (target->startsWith('/'))
                at.clear();
            // The link's own role passes to the folder it leads to.
            std::deque<Step> spliced = Steps(*target, step.own);
            // Putting the target's names in front means a link to "../b" is resolved before the
            // rest of the path goes on.
            steps.insert(steps.begin(), spliced.begin(), spliced.end());
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return Decided(FolderCheck::Outcome::Unusable, folder);
        // Own folders must belong to the user, while shared ones may also be root's.
        const bool ownersOk = step.own ? info.st_uid == uid : info.st_uid == uid || info.st_uid == 0;
        if (!ownersOk)
            return Decided(FolderCheck::Outcome::Refused, folder);
        // Others may add to a sticky folder of root's, but not touch what is ours in it.
        const bool sharedSticky = !step.own && info.st_uid == 0 && (info.st_mode & S_ISVTX);
        if (OpenToOthers(info, uid) && !sharedSticky)
            return Decided(FolderCheck::Outcome::Refused, folder, FolderRefusal::OpenToOthers);
        at = folder;
    }
    // Safe carries an empty folder, since no folder decided it.
    return {FolderCheck::Outcome::Safe, {}, FolderRefusal::OtherOwner};
}

} // namespace platform
