#pragma once

#include "platform/DataFolder.h"

#include <QString>
#include <QStringList>

#include <vector>

class CApp;

namespace app {

// The line and message box text for a data folder that cannot be written.
QString DataFolderProblem(const QString& folder);

// One line for each data folder passed over, naming the folder on its way
// that another user could change, and why.
QStringList RefusedFolderLines(const std::vector<platform::RefusedFolder>& refused);

// Shows the text in the program's message box; the toolkit is started for it.
void ShowStartupProblem(CApp& app, const QString& text);

} // namespace app
