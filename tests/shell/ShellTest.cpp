/*
 * Checks the shell's small formatting helpers. The version text keeps three of four components,
 * trace lines follow a fixed pattern with a capped length, tracing writes nothing to stderr
 * without a debugger, and crash dump names are built from local time fields.
 */
#include "platform/CrashHandler.h"
#include "shell/Trace.h"
#include "shell/Version.h"

#include <gtest/gtest.h>

TEST(Version, ShowsThreeComponentsOfTheProductVersion)
{
    EXPECT_EQ(shell::VersionText(1, 2, 3, 4), QStringLiteral("1.2.3"));
    // The fourth component is dropped even when it is not zero.
    EXPECT_EQ(shell::VersionText(10, 0, 65535, 9), QStringLiteral("10.0.65535"));
    EXPECT_EQ(shell::BuildVersionText().count(u'.'), 2);
}

TEST(Trace, LineFormatAndCutting)
{
    EXPECT_EQ(shell::FormatTraceLine(9, 7, 3, 42, "CImportDataDlg >> 0", "OnClose", 120),
              "TRACE:'09:07:03.042' CImportDataDlg >> 0 FUN:OnClose, LINE:120");
    const std::string longMessage(9000, 'm');
    // A 9000-character message is cut so that the whole line is 4085 characters.
    EXPECT_EQ(shell::FormatTraceLine(0, 0, 0, 0, longMessage.c_str(), "f", 1).size(), 4085u);
}

TEST(Trace, WritesNothingWithoutADebugger)
{
    testing::internal::CaptureStderr();
    TRACE("CImportDataDlg >> %d", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CrashHandler, DumpFileNameFollowsTheLocalTime)
{
    EXPECT_EQ(platform::DumpFileName(5, 3, 2024, 9, 7, 3, 42), "dump-05032024_0907030042.dmp");
    EXPECT_EQ(platform::DumpFileName(31, 12, 1999, 23, 59, 59, 999), "dump-31121999_2359590999.dmp");
}
