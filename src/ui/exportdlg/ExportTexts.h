/*
 * Holds the export commands' fixed wording as inline QString constants, so every file that
 * includes this header shares one instance of each. It also has helpers that put a count into a
 * message, and the declarations of the text builders defined beside it.
 */
#pragma once

#include "export/PrivateFileWriter.h"
#include "export/TextExport.h"

#include <QFileDevice>
#include <QString>

// Questions and messages of the export commands.
namespace exportdlg::text {
inline const QString kAskPasswords =
    QStringLiteral("导出的文件会以明文保存服务器密码，任何能打开该文件的人都能看到这些密码。\n"
                   "是否在文件中包含密码？\n"
                   "（不包含密码时，导入后需为每台服务器重新填写密码）");
// These three labels are the answers offered to kAskPasswords.
inline const QString kIncludePasswords = QStringLiteral("包含密码");
inline const QString kLeaveOutPasswords = QStringLiteral("不含密码");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kExportRdpFiles = QStringLiteral("导出RDP文件");
inline const QString kClose = QStringLiteral("关闭");

inline const QString kChooseTextFile = QStringLiteral("导出数据");
inline const QString kChooseRdpFile = QStringLiteral("导出RDP文件");
inline const QString kChooseRdpFolder = QStringLiteral("选择RDP文件的保存位置");
// Each filter uses its own pattern as its label.
inline const QString kTextFilter = QStringLiteral("*.txt (*.txt)");
inline const QString kRdpFilter = QStringLiteral("*.rdp (*.rdp)");
inline const QString kAllServersName = QStringLiteral("服务器列表");

inline const QString kNothingToExport = QStringLiteral("没有可导出的数据！");
inline const QString kRdpExported = QStringLiteral("导出RDP文件成功（文件中不含密码）！");

// The count is filled in with arg. Example: 12 gives 成功导出( 12 )条数据！.
inline QString Exported(qint64 count)
{
    return QStringLiteral("成功导出( %1 )条数据！").arg(count);
}
inline QString RdpFilesExported(qint64 count)
{
    return QStringLiteral("成功导出( %1 )个RDP文件（文件中不含密码）！").arg(count);
}

// Both return an empty string for a value outside their enumerators.
QString FieldName(ExportField field);
QString ProblemText(ExportProblem problem);
// One line of the left-out list: 分组“组” / “服务器”：名称含有空格.
QString LeftOutLine(const LeftOutEntry& entry);
// The list of left-out groups and servers, shortened when it is long.
QString LeftOutMessage(const QList<LeftOutEntry>& leftOut, bool offerRdp);
QString WriteFailed(const QString& path, const PrivateFileResult& result);
} // namespace exportdlg::text
