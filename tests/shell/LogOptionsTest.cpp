/*
 * Checks that the log option parser turns on debug and info output in the program's core logging
 * categories only for the exact argument --verbose. Otherwise info stays off and warnings stay on.
 * The filter rules are reset at the end so that later tests see the default state.
 */
#include "shell/LogOptions.h"
#include "export/ExportLog.h"
#include "import/ImportLog.h"
#include "migrate/MigrateLog.h"
#include "platform/PlatformLog.h"
#include "settings/SettingsLog.h"
#include "store/StoreLog.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

// These are the six categories the option is expected to govern. A category left out of this list
// goes unchecked.
std::vector<const QLoggingCategory*> CoreCategories()
{
    return {
        &platform::lcPlatform(), &lcStore(), &settings::lcSettings(), &lcImport(), &lcMigrate(), &lcExport()};
}

TEST(LogOptions, OnlyVerboseTurnsTheCategoriesOn)
{
    // An environment rule overrides what ApplyLogOptions sets, so the checks would measure the
    // environment instead of the option.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        GTEST_SKIP() << "QT_LOGGING_RULES is set and overrides the option";
    // The near misses "-verbose" and "verbose" must not count, and an unknown option must not stop
    // the scan.
    const char* const plain[] = {"deskloom", "--unknown", "-verbose", "verbose"};
    EXPECT_FALSE(shell::ApplyLogOptions(4, plain));
    for (const QLoggingCategory* category : CoreCategories()) {
        EXPECT_FALSE(category->isInfoEnabled()) << category->categoryName();
        EXPECT_TRUE(category->isWarningEnabled()) << category->categoryName();
    }
    const char* const verbose[] = {"deskloom", "--unknown", "--verbose"};
    EXPECT_TRUE(shell::ApplyLogOptions(3, verbose));
    for (const QLoggingCategory* category : CoreCategories()) {
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();
        EXPECT_TRUE(category->isInfoEnabled()) << category->categoryName();
    }
    // Empty rules restore the default filtering for whatever runs next in this process.
    QLoggingCategory::setFilterRules({});
}

} // namespace
