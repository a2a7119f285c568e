/*
 * Turns export results into the texts the user sees. FieldName and ProblemText name a field and
 * its fault, and LeftOutLine joins them after the group, or the group and server, they belong to.
 * LeftOutMessage stacks those lines under a heading to make one message-box text. WriteFailed maps
 * a failed write's error to a reason and adds the target path.
 */
#include "exportdlg/ExportTexts.h"

#include <QDir>
#include <QStringList>

namespace exportdlg::text {

namespace {
// Lines of the left-out list a message box shows before it says how many more.
constexpr qsizetype kListedLines = 8;
} // namespace

QString FieldName(ExportField field)
{
    switch (field) {
    case ExportField::GroupName:
        return QStringLiteral("分组名称");
    case ExportField::Name:
        return QStringLiteral("名称");
    case ExportField::Address:
        return QStringLiteral("IP/域名");
    case ExportField::Account:
        return QStringLiteral("登录账号");
    case ExportField::Password:
        return QStringLiteral("登录密码");
    }
    // Reached only for a value outside the listed enumerators, which gives an empty name.
    return {};
}

QString ProblemText(ExportProblem problem)
{
    switch (problem) {
    case ExportProblem::Blank:
        return QStringLiteral("含有空格");
    case ExportProblem::Empty:
        return QStringLiteral("为空");
    case ExportProblem::TooLong:
        return QStringLiteral("过长");
    case ExportProblem::Sealed:
        return QStringLiteral("无法读取（保护它的密钥不可用）");
    }
    return {};
}

QString LeftOutLine(const LeftOutEntry& entry)
{
    // Quoted: the names in question may hold the very spaces that are the problem.
    const QString group = QStringLiteral("分组“%1”").arg(entry.groupName);
    // A whole-group entry names only the group; otherwise the quoted server name follows, e.g.
    // 分组“A” / “web 1”：名称含有空格.
    const QString who = entry.wholeGroup ? group : group + QStringLiteral(" / “%1”").arg(entry.server.name);
    return who + QStringLiteral("：") + FieldName(entry.field) + ProblemText(entry.problem);
}

QString LeftOutMessage(const QList<LeftOutEntry>& leftOut, bool offerRdp)
{
    QStringList lines;
    lines << QStringLiteral("以下分组或服务器未导出（导入格式中各项不能含有空格）：");
    // Example: 10 entries give the heading, entries 0 to 7, and then a line with the full count
    // 10, not the 2 left unlisted.
    for (qsizetype i = 0; i < leftOut.size() && i < kListedLines; ++i)
        lines << LeftOutLine(leftOut[i]);
    if (leftOut.size() > kListedLines)
        lines << QStringLiteral("……等共 %1 项").arg(leftOut.size());
    if (offerRdp)
        lines << QStringLiteral("可将这些服务器分别导出为RDP文件（RDP文件中不含密码）。");
    return lines.join(u'\n');
}

QString WriteFailed(const QString& path, const PrivateFileResult& result)
{
    QString reason;
    switch (result.error) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        reason = QStringLiteral("无法在该位置创建文件，请检查文件夹是否存在、是否有写入权限");
        break;
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        reason = QStringLiteral("写入出错，磁盘空间可能不足");
        break;
    case QFileDevice::RenameError:
        reason = QStringLiteral("无法替换原有文件");
        break;
    default:
        reason = QStringLiteral("未知错误");
        break;
    }
    // A symbolic link replaces whatever reason the error code chose.
    if (result.symbolicLink)
        reason = QStringLiteral("该名称是一个符号链接，为安全起见不通过它写入文件，请换一个文件名");
    // The path is shown with the platform's separators, e.g. backslashes on Windows.
    return QStringLiteral("导出失败：%1！\n%2").arg(reason, QDir::toNativeSeparators(path));
}

} // namespace exportdlg::text
