#include "app/CApp.h"
#include "app/DisplayCheck.h"
#include "platform/ExecutableFolder.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (const QString problem = shell::DisplayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    QApplication qtApp(argc, argv);
    CApp& app = CApp::Instance();
    if (!app.IsAlreadyRunning(platform::ExecutableFolder()) && app.Init() && app.LoadSystemResource() &&
        app.LoadResource())
        app.Run();
    app.Exit();
}
