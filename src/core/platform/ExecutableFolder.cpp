/*
 * Follows the /proc/self/exe link to the running binary and returns its folder, or empty when
 * unresolvable.
 */
#include "platform/ExecutableFolder.h"

#include <QFileInfo>

namespace platform {

QString ExecutableFolder()
{
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString target = exe.symLinkTarget();
    if (target.isEmpty())
        return {};
    return QFileInfo(target).absolutePath();
}

} // namespace platform
