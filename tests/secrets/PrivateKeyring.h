/*
 * Starts a throwaway D-Bus session bus and a secrets-only gnome-keyring-daemon inside a temporary
 * directory, for tests that need a Secret Service. The constructor runs its steps in order: write
 * a bus config, start dbus-daemon, read its address, export it, start the keyring in that
 * environment, then wait for the secrets name on the bus. It returns early on the first failure,
 * leaving ready() false. The destructor stops both processes before the members go, so the
 * temporary directory is removed last. PrivateKeyringTest holds one instance for a whole test
 * suite and gives each test its own folder.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// A Secret Service of its own: a D-Bus session bus without service
// activation and gnome-keyring-daemon on it, its login keyring created and
// unlocked with a test password. Points this process at the bus; start it
// before anything in the process talks to D-Bus (GLib keeps its first
// connection). Stopped, and its files removed, when it goes away.
class PrivateKeyring
{
public:
    static constexpr const char* kPassword = "keyring test password";

    PrivateKeyring()
    {
        if (!m_dir.isValid())
            return;
        const QString run = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        // The runtime directory is made owner-only; the config below tells the bus to create its
        // socket inside it (unix:dir).
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>")
                .arg(run)
                .toUtf8());
        config.close();

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(),
                     QStringLiteral("--print-address=1"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile")});
        // Waits up to 10 s for the address line that --print-address=1 writes to stdout. If the
        // daemon exits first or no line arrives, setup stops here.
        if (!QTest::qWaitFor([this] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; },
                             10000) ||
            !m_bus.canReadLine())
            return;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Exported before the environment below is copied, so the keyring daemon inherits this bus
        // address, and so does every later session connection made by this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return;
        // With --unlock the daemon reads the password from stdin, and closing the channel ends
        // that input.
        m_keyring.write(kPassword);
        m_keyring.closeWriteChannel();

        // Uses a named connection of its own for the wait rather than the process-wide session
        // connection, and drops it by name afterwards.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("private-keyring"));
        m_ready = bus.isConnected() && QTest::qWaitFor(
                                           [&] {
                                               return bus.interface()->isServiceRegistered(
                                                   QStringLiteral("org.freedesktop.secrets"));
                                           },
                                           10000);
        QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring"));
    }

    ~PrivateKeyring()
    {
        // The keyring is stopped before the bus it is registered on. Each process gets 5 s to exit
        // after terminate before it is killed.
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool ready() const { return m_ready; }
    // Not const: reading standard error consumes what was buffered, so a second call returns only
    // output produced since the first.
    QString Errors()
    {
        return QString::fromUtf8(m_bus.readAllStandardError() + m_keyring.readAllStandardError());
    }

private:
    // Declared first, so it is destroyed last, after both QProcess members.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    bool m_ready = false;
};

// A fixture whose tests share one private keyring (GLib keeps its first bus
// for the whole process, so there is one per test program); each test has
// a folder of its own.
class PrivateKeyringTest : public ::testing::Test
{
protected:
    // One keyring per test program, created before the suite's first test and deleted after its
    // last.
    static void SetUpTestSuite() { s_keyring = new PrivateKeyring; }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }
    void SetUp() override
    {
        // Each test fails at once if the shared keyring never came up, and shows both daemons'
        // error output.
        ASSERT_TRUE(s_keyring->ready()) << s_keyring->Errors().toStdString();
        ASSERT_TRUE(m_dir.isValid());
    }

    static inline PrivateKeyring* s_keyring = nullptr;
    QTemporaryDir m_dir;
};
