#pragma once

#include <QString>

namespace app {

// Whether the windowing system Qt will use can be reached. Qt aborts when it
// cannot connect; the entry point asks first and explains instead. Returns
// an empty text when a display is there, else the one line to show.
QString DisplayProblem();

} // namespace app
