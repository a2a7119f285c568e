/*
 * Builds the startup problem texts for unusable data folders and shows them in the toolkit's
 * message box; ShowStartupProblem starts the toolkit and loads both resources itself, as main
 * calls it without Init.
 */
#include "app/StartupProblem.h"

#include "app/CApp.h"
#include "toolkit/SMessageBox.h"

namespace app {

QString DataFolderProblem(const QString& folder)
{
    return QStringLiteral("无法写入数据文件夹：%1").arg(folder);
}

QStringList RefusedFolderLines(const std::vector<platform::RefusedFolder>& refused)
{
    QStringList lines;
    for (const platform::RefusedFolder& folder : refused) {
        // Any reason other than OtherOwner is worded as a folder others can write; arg fills %1
        // with the data folder and %2 with the folder on its path.
        const bool owner = folder.reason == platform::RefusedFolder::Reason::OtherOwner;
        lines << (owner ? QStringLiteral("不使用数据文件夹 %1：%2 属于其他用户")
                        : QStringLiteral("不使用数据文件夹 %1：其他用户可以写入 %2"))
                     .arg(folder.dataFolder, folder.folder);
    }
    return lines;
}

void ShowStartupProblem(CApp& app, const QString& text)
{
    if (app.InitToolkit() && app.LoadSystemResource() && app.LoadResource())
        toolkit::SMessageBox(static_cast<QWidget*>(nullptr), text, QStringLiteral("温馨提示"),
                             toolkit::MB_OK | toolkit::MB_ICONHAND);
}

} // namespace app
