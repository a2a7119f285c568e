#include "teamstore/TeamWriteResult.h"

namespace teamstore {

// Turns an outcome into one line for the user: stored outcomes give an empty line, Stale and Gone
// name the writer and the local time, and Failed falls through to a message about the connection.
QString TeamWriteResult::Message() const
{
    const QString when = stamp.changedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    switch (outcome) {
    case Outcome::Written:
    case Outcome::Unchanged:
        return {};
    case Outcome::Stale:
        return QStringLiteral("%1 已于 %2 修改了这一项，你的更改没有保存。").arg(stamp.changedBy, when);
    case Outcome::Gone:
        return QStringLiteral("%1 已于 %2 删除了这一项，你的更改没有保存。").arg(stamp.changedBy, when);
    case Outcome::Denied:
        return QStringLiteral("当前数据库角色没有修改团队服务器列表的权限。");
    case Outcome::Failed:
        break;
    }
    return QStringLiteral("无法保存到团队服务器列表，请检查与数据库的连接。");
}

} // namespace teamstore
