#include "platform/InstanceLock.h"

#include "common/TempFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <signal.h>

using platform::FolderHash;
using platform::InstanceLock;
using platform::InstanceMutexName;

// Reference values from the xxhsum command-line tool (XXH64, seed 0).
TEST(InstanceName, HashesTheLowByteOfEveryCodeUnit)
{
    EXPECT_EQ(FolderHash(u"/opt/deskloom"), 0x6b250ccc838e7eeeULL);
    EXPECT_EQ(InstanceMutexName(u"/opt/deskloom"),
              QStringLiteral("Global\\QX_PORTICO_6B250CCC838E7EEE_MUTEX"));
    // U+4E2D and U+002D share their low byte, so both folders share a name.
    EXPECT_EQ(FolderHash(u"/opt/\u4E2D"), 0x20522f5fe036dadfULL);
    EXPECT_EQ(FolderHash(u"/opt/-"), FolderHash(u"/opt/\u4E2D"));
    EXPECT_NE(FolderHash(u"/opt/a"), FolderHash(u"/opt/b"));
    // Upper-case hex without leading zeros.
    const QRegularExpression form(QStringLiteral("^Global\\\\QX_PORTICO_[1-9A-F][0-9A-F]*_MUTEX$"));
    for (const char16_t* folder : {u"/", u"/a", u"/work/main/build"})
        EXPECT_TRUE(form.match(InstanceMutexName(folder)).hasMatch());
}

namespace {

// One probe process: prints "owner" and then "activated" for every request,
// or asks the owner to come forward and ends with 0.
class Probe
{
public:
    explicit Probe(const QString& folder)
    {
        m_process.setProgram(QStringLiteral(INSTANCE_PROBE));
        m_process.setArguments({folder});
        m_process.start();
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool WaitForLine(const QByteArray& line, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == line)
                    return true;
            }
            if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return false;
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

TEST(InstanceLock, OneInstancePerFolderWithRealProcesses)
{
    TempFolder dir;
    const QString folderA = dir.File("a"), folderB = dir.File("b");

    Probe first(folderA);
    ASSERT_TRUE(first.WaitForLine("owner"));

    // A second start in the same folder asks the first to come forward and ends with 0.
    Probe second(folderA);
    ASSERT_TRUE(second.Process().waitForFinished(20000));
    EXPECT_EQ(second.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.Process().exitCode(), 0);
    EXPECT_TRUE(second.Process().readAllStandardOutput().contains("forwarded"));
    EXPECT_TRUE(first.WaitForLine("activated"));

    // Another folder runs side by side.
    Probe other(folderB);
    EXPECT_TRUE(other.WaitForLine("owner"));

    // A first instance killed outright never blocks the next start.
    ::kill(static_cast<pid_t>(first.Process().processId()), SIGKILL);
    first.Process().waitForFinished();
    Probe third(folderA);
    EXPECT_TRUE(third.WaitForLine("owner"));
}
