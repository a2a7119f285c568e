// The remote computer's sound, end to end: a test RDP server of our own
// (tests/rdpserver) plays a 1 kHz tone over the sound channel, the control
// plays it through a PulseAudio server of the test's own whose only output
// is a null sink, and the test records that sink's monitor and checks that
// the tone came through. Without a sound server the session must go on
// silently.

#include "LiveSession.h"
#include "rdpclient/RdpDisconnectReason.h"
#include "rdpclient/SoundOutput.h"
#include "rdpserver/ToneCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace rdpclienttest;

namespace {

using tonecheck::kToneHertz;

QStringList Arguments(const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromStdString(a);
    }
    return list;
}

// A child process that ends with the object.
class Child
{
public:
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

// The test server with a fresh certificate, on a free loopback port.
class ToneServer
{
public:
    bool Start()
    {
        QProcess cert;
        cert.start(QStringLiteral("winpr-makecert"),
                   {QStringLiteral("-rdp"), QStringLiteral("-silent"), QStringLiteral("-path"), m_dir.path(),
                    QStringLiteral("-n"), QStringLiteral("tone")});
        if (!cert.waitForFinished(30000) || cert.exitCode() != 0) {
            return false;
        }
        port = FreeLoopbackPort();
        QProcess& p = m_server.Process();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // FreeRDP's server library keeps some allocations to the end.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(TEST_RDP_SERVER),
                {QStringLiteral("--port"), QString::number(port), QStringLiteral("--cert"),
                 m_dir.filePath(QStringLiteral("tone.crt")), QStringLiteral("--key"),
                 m_dir.filePath(QStringLiteral("tone.key")), QStringLiteral("--tone"),
                 QString::number(kToneHertz)});
        return WaitFor([this] { return Saw("listening"); }, 10000);
    }

    // How many lines starting with `what` the server has reported.
    int Count(const char* what)
    {
        QProcess& p = m_server.Process();
        while (p.canReadLine()) {
            m_lines << QString::fromUtf8(p.readLine()).trimmed();
        }
        return int(std::count_if(m_lines.begin(), m_lines.end(), [what](const QString& line) {
            return line.startsWith(QLatin1String(what));
        }));
    }
    bool Saw(const char* what) { return Count(what) > 0; }
    QString Lines() const { return m_lines.join(QStringLiteral(" | ")); }

    int port = 0;

private:
    QTemporaryDir m_dir;
    Child m_server;
    QStringList m_lines;
};

// A PulseAudio server in a folder of its own, reached through PULSE_SERVER,
// whose only sink is a null sink; a recorder on that sink's monitor.
class SoundServer
{
public:
    bool Start()
    {
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess& p = m_daemon.Process();
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("pulseaudio"),
                Arguments(tonecheck::PulseAudioArguments(m_socket.toStdString())));
        if (!WaitFor([this] { return QFileInfo::exists(m_socket); }, 10000)) {
            return false;
        }
        QProcess& r = m_recorder.Process();
        r.start(QStringLiteral("parec"), Arguments(tonecheck::RecorderArguments(Address().toStdString())));
        return r.waitForStarted(10000);
    }
    QString Address() const { return QStringLiteral("unix:") + m_socket; }

    // Samples recorded so far.
    const std::vector<qint16>& Recorded()
    {
        const QByteArray bytes = m_recorder.Process().readAllStandardOutput();
        if (bytes.size() < 2) {
            return m_samples; // an odd byte waits for its pair: parec writes whole samples
        }
        const size_t old = m_samples.size();
        m_samples.resize(old + size_t(bytes.size()) / 2);
        std::memcpy(m_samples.data() + old, bytes.constData(), size_t(bytes.size() / 2 * 2));
        return m_samples;
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    Child m_daemon;
    Child m_recorder;
    std::vector<qint16> m_samples;
};

// Loudness and pitch of the last `count` samples.
tonecheck::Tone Measure(const std::vector<qint16>& samples, size_t count)
{
    if (samples.size() < count) {
        return {};
    }
    return tonecheck::Measure(samples.data() + (samples.size() - count), count);
}

// Points PULSE_SERVER somewhere for one test.
class PulseServerVariable
{
public:
    explicit PulseServerVariable(const QString& address) : m_old(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toUtf8());
    }
    ~PulseServerVariable()
    {
        if (m_old.isEmpty()) {
            qunsetenv("PULSE_SERVER");
        } else {
            qputenv("PULSE_SERVER", m_old);
        }
    }

private:
    QByteArray m_old;
};

Server ToneServerAccount(const ToneServer& server)
{
    Server s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port;
    s.user = QStringLiteral("listener");
    s.password = QStringLiteral("any");
    return s;
}

bool Have(const char* program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

class Sound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {"winpr-makecert", "pulseaudio", "parec"}) {
            if (!Have(program)) {
                GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
            }
        }
        ASSERT_TRUE(server.Start()) << server.Lines().toStdString();
    }

    QTemporaryDir data;
    ToneServer server;
    ScriptedQuestions questions{CertificateAnswer::AcceptOnce};
};

} // namespace

TEST_F(Sound, TheServersTonePlaysOnThisComputer)
{
    SoundServer pulse;
    ASSERT_TRUE(pulse.Start());
    PulseServerVariable variable(pulse.Address());

    Session s(ToneServerAccount(server), &questions, data.path());
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason
                                   << "; server: " << server.Lines().toStdString();
    ASSERT_TRUE(WaitFor([&] { return server.Saw("tone-playing"); })) << server.Lines().toStdString();

    // Half a second of the tone at its pitch in the sink, after the
    // silence before it.
    const size_t window = 22050;
    tonecheck::Tone heard;
    const bool came = WaitFor([&] {
        heard = Measure(pulse.Recorded(), window);
        return heard.IsTheTone();
    });
    EXPECT_TRUE(came) << "loudness " << heard.rms << ", pitch " << heard.hertz << " Hz over "
                      << pulse.Recorded().size() << " samples; server: " << server.Lines().toStdString();

    ASSERT_TRUE(s.control->Disconnect());
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
}

TEST_F(Sound, WithoutASoundServerTheSessionGoesOnSilently)
{
    // Nothing listens there; on a machine without a sound card ALSA, the
    // next backend FreeRDP tries, finds nothing either.
    QTemporaryDir nowhere;
    PulseServerVariable variable(QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none")));

    Session s(ToneServerAccount(server), &questions, data.path());
    ASSERT_TRUE(s.control->Connect());
    ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason
                                   << "; server: " << server.Lines().toStdString();
    ASSERT_TRUE(WaitFor([&] { return server.Saw("tone-playing"); })) << server.Lines().toStdString();
    // Two seconds of sound sent into the void, and the session is still up.
    ASSERT_TRUE(WaitFor([&] { return server.Saw("tone-seconds 2"); })) << server.Lines().toStdString();
    EXPECT_FALSE(s.log.Has(RdpDispId::Disconnected)) << "reason " << s.log.reason;
    EXPECT_EQ(s.control->get_Connected(), RdpConnectedState::Connected);
    EXPECT_EQ(questions.questions.size(), 1u) << "only the certificate was asked about";

    ASSERT_TRUE(s.control->Disconnect());
    ASSERT_TRUE(s.WaitEnded());
    EXPECT_EQ(s.log.reason, DisconnectReason::LocalByUser);
}

// The backend is chosen before each connection: PulseAudio when a server
// answers, FreeRDP's silent one otherwise (not ALSA: where ALSA finds no
// device FreeRDP keeps every sound block it is sent).
TEST(SoundBackend, PulseAudioWhenAServerAnswersSilentOtherwise)
{
    if (!Have("pulseaudio")) {
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps)";
    }
    SoundServer pulse;
    ASSERT_TRUE(pulse.Start());
    QTemporaryDir nowhere;
    struct Case
    {
        QString address;
        const char* backend;
    };
    const Case cases[] = {
        {pulse.Address(), "sys:pulse"},
        {QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("none")), "sys:fake"},
        {QStringLiteral("tcp:127.0.0.1:") + QString::number(FreeLoopbackPort()), "sys:fake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        PulseServerVariable variable(c.address);
        QElapsedTimer timer;
        timer.start();
        EXPECT_STREQ(SoundBackend(PulseAudioAnswers()), c.backend);
        EXPECT_LT(timer.elapsed(), 1500) << "no answer is taken as none";
    }
}

// Left on the server or off, nothing reaches this computer's sound server.
// (FreeRDP may still join the sound channel, with its "fake" backend that
// plays nothing: the device channel wants it beside itself.)
TEST_F(Sound, LeftOnTheServerOrOffNothingPlaysHere)
{
    SoundServer pulse;
    ASSERT_TRUE(pulse.Start());
    PulseServerVariable variable(pulse.Address());

    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const int absent = server.Count("sound-channel absent");
        const int played = server.Count("tone-seconds 1");
        Session s(ToneServerAccount(server), &questions, data.path());
        ASSERT_TRUE(
            s.control->get_AdvancedSettings()->PutProperty(QStringLiteral("AudioRedirectionMode"), mode));
        ASSERT_TRUE(s.control->Connect());
        ASSERT_TRUE(s.WaitConnected()) << "reason " << s.log.reason;
        // No channel, or a second of the tone sent into it.
        ASSERT_TRUE(WaitFor([&] {
            return server.Count("sound-channel absent") > absent || server.Count("tone-seconds 1") > played;
        })) << server.Lines().toStdString();
        ASSERT_TRUE(s.control->Disconnect());
        ASSERT_TRUE(s.WaitEnded());
    }
    // The recorder has been running all along (its last blocks may still be
    // on their way): nothing but silence.
    ASSERT_TRUE(WaitFor([&] { return pulse.Recorded().size() >= 44100u / 2; })) << "the recorder records";
    const std::vector<qint16>& recorded = pulse.Recorded();
    EXPECT_LT(Measure(recorded, recorded.size()).rms, 50);
}
