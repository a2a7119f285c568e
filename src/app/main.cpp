#include "app/CApp.h"
#include "app/DisplayCheck.h"
#include "app/PlatformChoice.h"
#include "app/StartupProblem.h"
#include "platform/CoreDumps.h"
#include "platform/DataFolder.h"
#include "platform/ExecutableFolder.h"
#include "shell/AppNames.h"
#include "shell/LogOptions.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Before anything holds a password: a core file would hold them all.
    platform::DisableCoreDumps();
    // Before the data folder's choice, which is the first thing logged.
    shell::ApplyLogOptions(argc, argv);
    const QString executableFolder = platform::ExecutableFolder();
    const platform::DataFolder data = platform::ResolveDataFolder(
        executableFolder, platform::UserDataFolder() + u'/' + QString::fromUtf16(shell::kUserFolderName),
        QString::fromUtf16(shell::kDataFolderName));
    // Said before the display check, so that it reaches a terminal without a display too.
    const QStringList refusals = app::RefusedFolderLines(data.refused);
    for (const QString& line : refusals)
        std::fprintf(stderr, "%s\n", qPrintable(line));
    const QString dataProblem = data.path.isEmpty() ? app::DataFolderProblem(data.unwritable) : QString();
    if (!dataProblem.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(dataProblem));
    if (const QString problem = app::DisplayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    app::ApplyPreferredPlatform();
    QGuiApplication::setDesktopFileName(QString::fromUtf16(shell::kDesktopEntryId));
    QApplication qtApp(argc, argv);
    CApp& app = CApp::Instance();
    if (!dataProblem.isEmpty()) {
        app::ShowStartupProblem(app, (QStringList{dataProblem} + refusals).join(u'\n'));
        app.Exit(1);
    }
    if (!app.IsAlreadyRunning(executableFolder, data.path) && app.Init() && app.LoadSystemResource() &&
        app.LoadResource())
        app.Run();
    app.Exit();
}
