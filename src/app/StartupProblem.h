#pragma once

#include <QString>

class CApp;

namespace shell {

// The line and message box text for a data folder that cannot be written.
QString DataFolderProblem(const QString& folder);

// Shows the text in the program's message box; the toolkit is started for it.
void ShowStartupProblem(CApp& app, const QString& text);

} // namespace shell
