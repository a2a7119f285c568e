#pragma once

#include <QString>

namespace shell {

// The version text shows three components of the product version: "1.2.3"
// for a 1.2.3.4 build.
QString VersionText(int major, int minor, int patch, int tweak);

// The version text of this build.
QString BuildVersionText();

} // namespace shell
