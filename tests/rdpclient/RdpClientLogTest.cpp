// A whole NLA session against the shadow test server with every deskloom.*
// category on: the captured log tells the connect's steps and never holds the
// password, nor the account or password in the form the store keeps them.

#include "LiveSession.h"
#include "store/CDbHelper.h"

#include <QApplication>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <winpr/wlog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace rdpclienttest;

// The handler below runs on whichever thread logs, so the session's own threads can append lines
// while the test reads them; every access to g_lines goes through this mutex.
QMutex g_lock;
QStringList g_lines;

// Stores each message as its category, a space, then the text, so the checks can match phrases
// such as "deskloom.rdp connecting to". A message without a category gets an empty one and starts
// with the space.
void Capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    const QMutexLocker lock(&g_lock);
    g_lines.append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
}

QStringList Captured()
{
    // The list is returned by value, so the test scans a snapshot that later messages cannot
    // change.
    const QMutexLocker lock(&g_lock);
    return g_lines;
}

// The account and password as the store writes them into its file.
QStringList StoredForms(const Server& server, const QString& folder)
{
    CDbHelper db;
    // The folder is the one the Session is later given, so the log check for "deskloom.store
    // opened the database" has this database to find.
    db.Init(folder, QStringLiteral("dkdata"), QStringLiteral("rdp.db"), QStringLiteral("log-test-key"));
    EXPECT_TRUE(db.CreateTables());
    tagGroupItem group;
    group.name = QStringLiteral("g");
    tagServerItem item;
    item.gid = db.InsertGroup(group);
    item.name = QStringLiteral("shadow");
    item.ip = server.host;
    item.port = server.port;
    item.account = server.user;
    item.password = server.password;
    EXPECT_GT(db.InsertServer(item), 0);
    db.Close();
    // Straight from the file: the store itself only hands out plain text.
    QStringList forms;
    sqlite3* raw = nullptr;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/dkdata/rdp.db"));
    const int opened = sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed through
    // the unique_ptr whatever happened.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(raw, &sqlite3_close);
    EXPECT_EQ(opened, SQLITE_OK);
    sqlite3_stmt* rawStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT account, password FROM ServerItem", -1, &rawStatement, nullptr),
              SQLITE_OK);
    // When preparing fails, rawStatement stays null, so the loop below does not step at all.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(rawStatement, &sqlite3_finalize);
    // Each row gives its account and then its password. With the single server inserted above, the
    // list holds exactly two forms, which the test checks.
    while (statement && sqlite3_step(rawStatement) == SQLITE_ROW)
        for (int column = 0; column < 2; ++column)
            forms << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(rawStatement, column)));
    return forms;
}

TEST(RdpClientLog, NlaSessionLogsItsStepsAndNoSecret)
{
    const auto server = ServerFromEnv("SHADOW");
    if (!server)
        GTEST_SKIP() << "no shadow test server (scripts/test-server)";
    // An empty password is contained in every string, which would make the final absence check
    // prove nothing.
    ASSERT_FALSE(server->password.isEmpty());
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QStringList stored = StoredForms(*server, data.path());
    ASSERT_EQ(stored.size(), 2);
    for (const QString& form : stored) {
        // An empty stored form would make the check that it is absent from the log fail for any
        // log, and one equal to the password would duplicate that check.
        ASSERT_FALSE(form.isEmpty());
        ASSERT_NE(form, server->password) << "the store keeps the password protected";
    }

    ScriptedQuestions questions(CertificateAnswer::AcceptOnce);
    {
        // The Session lives in its own scope, so it is gone, along with the messages of its
        // teardown, before the log is read.
        Session s(*server, &questions, data.path());
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        s.control->Disconnect();
        ASSERT_TRUE(s.WaitEnded());
    }

    // Routed once the first session set FreeRDP up.
    WLog_INFO("com.deskloom.logtest", "wlog-through-%s", "qt");

    // One snapshot, joined with newlines, is used for the substring checks, while the per-line
    // list serves the check on where lines start and end.
    const QStringList lines = Captured();
    const QString all = lines.join(u'\n');
    for (const char* step :
         {"deskloom.rdp connecting to", "deskloom.rdp the server's port answers",
          "deskloom.rdp security handshake", "deskloom.rdp connected", "deskloom.rdp session ended"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(step))) << step << "\n" << all.toStdString();
    // FreeRDP's own WLog message must come out as one line in the deskloom.rdp category, carrying
    // a "freerdp" prefix and ending with the formatted text.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("deskloom.rdp freerdp")) &&
               line.endsWith(QStringLiteral("wlog-through-qt"));
    })) << "FreeRDP's log comes through deskloom.rdp";
    EXPECT_TRUE(all.contains(QStringLiteral("deskloom.store opened the database")));

    // Both the plain password and each stored form must be absent from every line of the whole
    // session's log.
    EXPECT_FALSE(all.contains(server->password)) << "the password is in the log";
    for (const QString& form : stored)
        EXPECT_FALSE(all.contains(form)) << "a stored credential is in the log: " << form.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // Before the application exists, as a user's environment would have it.
    qputenv("QT_LOGGING_RULES", "deskloom.*=true");
    // A platform the caller set is kept; otherwise offscreen is used, so no display is needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The handler is installed before QApplication is built, so messages logged while the
    // application starts are captured too.
    qInstallMessageHandler(&Capture);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
