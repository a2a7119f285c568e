#pragma once

#include <QDateTime>
#include <QString>

// Messages and questions that the main tree and the server list share.
namespace mainframe::text {
inline const QString kGroupMissing = QStringLiteral("获取分组数据失败,请重新操作！");
inline const QString kServerMissing = QStringLiteral("获取服务器数据失败,请重新操作！");
inline const QString kMoveFailed = QStringLiteral("修改分组失败,请重试！");
inline const QString kAddGroupFirst = QStringLiteral("请先添加分组！");
inline const QString kChooseServer = QStringLiteral("请选择要修改的服务器！");
inline const QString kCloseSessionFirst = QStringLiteral("请先关闭远程桌面！");
inline const QString kCloseGroupSessionsFirst = QStringLiteral("请先关闭分组内服务器远程桌面！");
inline const QString kGroupDeleted = QStringLiteral("删除分组成功！");
inline const QString kGroupDeleteFailed = QStringLiteral("删除分组失败！");
inline const QString kServerDeleted = QStringLiteral("删除服务器成功！");
inline const QString kServerDeleteFailed = QStringLiteral("删除服务器失败！");

// How a tree words a server its command was given on that is gone: from the
// tree's own table (connect, and the other server commands), from the main
// table, and the same two for a move.
struct ServerMissTexts
{
    QString ownConnect;
    QString own;
    QString main;
    QString moveOwn;
    QString moveMain;
};
// The main tree's own table is the main table.
inline const ServerMissTexts kMainTreeMiss{kServerMissing, kServerMissing, kServerMissing, kServerMissing,
                                           kServerMissing};
// The server list numbers its two look-ups.
inline const ServerMissTexts kServerListMiss{QStringLiteral("获取服务器数据失败,请重新操作 (-2)！"),
                                             QStringLiteral("获取服务器数据失败,请重新操作 (-2) ！"),
                                             QStringLiteral("获取服务器数据失败,请重新操作 (-1) ！"),
                                             kServerMissing, kMoveFailed};

// "确定要删除分组"name"么?" and the like.
inline QString Quoted(const QString& head, const QString& name)
{
    return head + u'"' + name + u'"' + QStringLiteral("么?");
}
inline QString AskDeleteGroup(const QString& name)
{
    return Quoted(QStringLiteral("确定要删除分组"), name);
}
inline QString AskDeleteServer(const QString& name)
{
    return Quoted(QStringLiteral("确定要删除服务器"), name);
}
inline QString Imported(int count)
{
    return QString::asprintf("成功导入( %d )条数据！", count);
}

// Team sources.
inline QString ReadOnlySource(const QString& source)
{
    return QStringLiteral(
               "你对团队服务器列表“%1”只有查看权限：可以连接其中的服务器，不能添加、修改、移动或删除。")
        .arg(source);
}
inline QString ServerDeletedElsewhere(const QString& name)
{
    return QStringLiteral("服务器“%1”已被其他用户删除，它的远程桌面标签保留到你关闭为止。").arg(name);
}
inline QString TeamGroupTip(const QString& source)
{
    return QStringLiteral("团队服务器列表：%1").arg(source);
}
inline QString LastChange(const QString& who, const QDateTime& when)
{
    return QStringLiteral("最后修改：%1，%2")
        .arg(who, when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}
} // namespace mainframe::text
