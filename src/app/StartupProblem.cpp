#include "app/StartupProblem.h"

#include "app/CApp.h"
#include "toolkit/SMessageBox.h"

namespace shell {

QString DataFolderProblem(const QString& folder)
{
    return QStringLiteral("无法写入数据文件夹：%1").arg(folder);
}

void ShowStartupProblem(CApp& app, const QString& text)
{
    if (app.InitToolkit() && app.LoadSystemResource() && app.LoadResource())
        toolkit::SMessageBox(static_cast<QWidget*>(nullptr), text, QStringLiteral("温馨提示"),
                             toolkit::MB_OK | toolkit::MB_ICONHAND);
}

} // namespace shell
