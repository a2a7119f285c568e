/*
 * Builds the dotted version text from numeric components and fills it with this build's version
 * constants.
 */
#include "shell/Version.h"

#include "version.h"

namespace shell {

QString VersionText(int major, int minor, int patch, int /*tweak*/)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString BuildVersionText()
{
    // The tweak is passed only to match the four-part signature; VersionText ignores it.
    return VersionText(DESKLOOM_VERSION_MAJOR, DESKLOOM_VERSION_MINOR, DESKLOOM_VERSION_PATCH,
                       DESKLOOM_VERSION_TWEAK);
}

} // namespace shell
