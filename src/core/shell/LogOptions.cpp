/*
 * Looks past argv[0] for an exact "--verbose"; the first match turns on every deskloom.* category
 * and returns true.
 */
#include "shell/LogOptions.h"

#include <QLoggingCategory>

#include <cstring>

namespace shell {

bool ApplyLogOptions(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--verbose") == 0) {
            QLoggingCategory::setFilterRules(QStringLiteral("deskloom.*=true"));
            return true;
        }
    }
    return false;
}

} // namespace shell
