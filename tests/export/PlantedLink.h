#pragma once

#include "common/ForkedRun.h"

#include <QFile>
#include <QString>

#include <grp.h>
#include <unistd.h>

// Makes a symbolic link at `link` to `target`. As root it is made by
// "nobody", as another user would plant it in a shared folder; otherwise,
// and when `asOtherUser` is false, by the test itself.
inline bool PlantLink(const QString& target, const QString& link, bool asOtherUser = true)
{
    const QByteArray from = QFile::encodeName(target);
    const QByteArray at = QFile::encodeName(link);
    if (!asOtherUser || ::geteuid() != 0)
        return ::symlink(from.constData(), at.constData()) == 0;
    constexpr uid_t kNobody = 65534;
    const std::optional<int> code = RunInChild(
        [&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 1;
            return ::symlink(from.constData(), at.constData()) == 0 ? 0 : 2;
        },
        30000);
    return code == 0;
}
