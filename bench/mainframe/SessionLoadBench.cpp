// Ten live sessions in the real main window against the shadow test server
// while its display shows moving content, then ten xfreerdp processes on the
// same content in the same run: the UI thread's event-loop latency, and CPU
// and memory of both sides.
//
// Needs DISPLAY (a private X display for the window and the xfreerdp
// windows) and the DESKLOOM_SHADOW_* lines of scripts/test-server.
//
//   session_load [--seconds N] [--sessions N]
//   session_load --animate      (the moving content; run on the shadow display)
#include "SessionFixture.h"

#include "toolkit/SModalAnswers.h"
#include "toolkit/WinTypes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A full-screen picture that changes everywhere on every frame: scrolling
// diagonal stripes over a slowly cycling hue, and a bouncing block.
class MovingPattern : public QWidget
{
public:
    MovingPattern()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_frame;
            update();
        });
        m_timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int w = width();
        const int h = height();
        p.fillRect(rect(), QColor::fromHsv((m_frame * 2) % 360, 160, 200));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv((m_frame * 2 + 180) % 360, 200, 120));
        const int period = 64;
        const int shift = (m_frame * 6) % period;
        for (int x = -h - period + shift; x < w; x += period) {
            const QPoint stripe[4] = {{x, 0}, {x + period / 2, 0}, {x + period / 2 + h, h}, {x + h, h}};
            p.drawPolygon(stripe, 4);
        }
        const int bx = std::abs((m_frame * 9) % (2 * (w - 200)) - (w - 200));
        const int by = std::abs((m_frame * 7) % (2 * (h - 200)) - (h - 200));
        p.fillRect(bx, by, 200, 200, Qt::white);
        p.setPen(Qt::black);
        p.drawText(QRect(bx, by, 200, 200), Qt::AlignCenter, QString::number(m_frame));
    }

private:
    QTimer m_timer;
    int m_frame = 0;
};

int Animate(int argc, char** argv)
{
    QApplication app(argc, argv);
    MovingPattern pattern;
    // No window manager on the shadow display: cover the screen by hand.
    pattern.setWindowFlag(Qt::FramelessWindowHint);
    pattern.setGeometry(QApplication::primaryScreen()->geometry());
    pattern.show();
    return app.exec();
}

struct Target
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString display;
};

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Resident bytes of a process, from /proc/<pid>/statm.
double RssMb(const QString& pid)
{
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1
               ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : 0;
}

// User plus system CPU seconds of a process, from /proc/<pid>/stat.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // The command name may hold blanks: fields are counted after its ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
    return fields.size() > 13
               ? (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK))
               : 0;
}

// The shadow server serving `port`, found by its command line: its CPU time
// in each phase shows whether both sides were sent the same work.
qint64 ShadowServerPid(int port)
{
    const QByteArray portArg = "/port:" + QByteArray::number(port);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.isEmpty() && args[0].endsWith("freerdp-shadow-cli") && args.contains(portArg))
            return pid;
    }
    return 0;
}

double SelfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures
{
    double seconds = 0;
    double cpu = 0;
    double rssAvg = 0;
    double rssPeak = 0;
    double serverCpu = 0;
    std::vector<double> lateness; // ms past each 10 ms tick of the UI thread
    int aliveAtEnd = 0;
};

// Runs the event loop for `seconds`, timing a 10 ms timer on the UI thread
// and sampling `rss` (MB) every 100 ms.
void Measure(Figures& out, int seconds, const std::function<double()>& rss)
{
    constexpr int kTickMs = 10;
    QEventLoop loop;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        out.lateness.push_back(std::max(0.0, (now - last) / 1e6 - kTickMs));
        last = now;
    });
    double rssSum = 0;
    int samples = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double mb = rss();
        rssSum += mb;
        ++samples;
        out.rssPeak = std::max(out.rssPeak, mb);
    });
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    clock.start();
    probe.start(kTickMs);
    sampler.start(100);
    loop.exec();
    out.seconds = clock.nsecsElapsed() / 1e9;
    out.rssAvg = samples ? rssSum / samples : 0;
}

bool SessionsPhase(const Target& t, int sessions, int seconds, Figures& out)
{
    SessionFixture fx;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < sessions; ++i)
        ids.push_back(fx.AddServer(QStringLiteral("影子%1").arg(i + 1), t.host, t.port,
                                   ServerConfig::kCustomResolution | ServerConfig::kScaleProportional, t.user,
                                   t.password));
    CMainFrameWnd& wnd = fx.Open({1280, 860});
    const auto connected = [&] {
        return static_cast<int>(std::count_if(ids.begin(), ids.end(), [&](std::int64_t id) {
            return fx.Key(id) && fx.Server(id).sessionState == SessionConnected;
        }));
    };

    // The first session answers the certificate question ("always"); the
    // others find it remembered. Spare answers cover sessions that asked
    // before the first answer was stored.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < sessions; ++i)
        toolkit::SModalAnswers::Push(toolkit::IDYES);
    wnd.OpenSession(fx.Key(ids[0]), 0);
    if (!SessionFixture::PumpUntil([&] { return connected() == 1; }, 120000)) {
        std::fprintf(stderr, "the first session did not connect\n");
        return false;
    }
    for (int i = 1; i < sessions; ++i)
        wnd.OpenSession(fx.Key(ids[static_cast<std::size_t>(i)]), 0);
    const bool all = SessionFixture::PumpUntil([&] { return connected() == sessions; }, 180000);
    toolkit::SModalAnswers::Clear();
    std::printf("deskloom: %d of %d sessions connected after %.1f s\n", connected(), sessions,
                clock.elapsed() / 1000.0);
    std::fflush(stdout);
    if (!all)
        return false;
    SessionFixture::Pump(3000); // first full frames

    const double cpu0 = SelfCpuSeconds();
    const qint64 server = ShadowServerPid(t.port);
    const double server0 = CpuSeconds(server);
    Measure(out, seconds, [] { return RssMb(QStringLiteral("self")); });
    out.cpu = SelfCpuSeconds() - cpu0;
    out.serverCpu = CpuSeconds(server) - server0;
    out.aliveAtEnd = connected();

    // Closing the window ends every live session on the UI thread's watch.
    clock.restart();
    fx.CloseWindow();
    std::printf("deskloom: closing the window with %d live sessions took %lld ms\n", out.aliveAtEnd,
                static_cast<long long>(clock.elapsed()));
    return true;
}

bool XfreerdpPhase(const Target& t, int sessions, int seconds, Figures& out, Figures& idle)
{
    QTemporaryDir home; // xfreerdp's configuration stays out of the user's
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < sessions; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(home.filePath(QStringLiteral("xfreerdp%1.log").arg(i)));
        // The same picture as the control gets: plain 32-bit bitmaps, no
        // graphics pipeline (H.264), the same requested size.
        p->start(QStringLiteral("xfreerdp"),
                 {QStringLiteral("/v:%1:%2").arg(t.host).arg(t.port), QStringLiteral("/u:") + t.user,
                  QStringLiteral("/p:") + t.password, QStringLiteral("/cert:ignore"),
                  QStringLiteral("/bpp:32"), QStringLiteral("-gfx"), QStringLiteral("/size:1024x768")});
        if (!p->waitForStarted(10000)) {
            std::fprintf(stderr, "xfreerdp did not start\n");
            return false;
        }
        clients.push_back(std::move(p));
    }
    // No connected report from outside: leave them the time the control
    // needed, plus the same three seconds of first frames.
    SessionFixture::Pump(15000);
    int running = 0;
    for (const auto& p : clients)
        running += p->state() == QProcess::Running;
    std::printf("xfreerdp: %d of %d processes running after 15 s\n", running, sessions);
    std::fflush(stdout);

    const auto total = [&](auto f) {
        double sum = 0;
        for (const auto& p : clients)
            if (p->state() == QProcess::Running)
                sum += f(p->processId());
        return sum;
    };
    const double cpu0 = total([](qint64 pid) { return CpuSeconds(pid); });
    const double self0 = SelfCpuSeconds();
    const qint64 server = ShadowServerPid(t.port);
    const double server0 = CpuSeconds(server);
    Measure(out, seconds, [&] { return total([](qint64 pid) { return RssMb(QString::number(pid)); }); });
    out.cpu = total([](qint64 pid) { return CpuSeconds(pid); }) - cpu0;
    out.serverCpu = CpuSeconds(server) - server0;
    for (const auto& p : clients)
        out.aliveAtEnd += p->state() == QProcess::Running;
    // This process meanwhile: the same probe with no window open, the
    // machine's own noise floor for the latency figures.
    idle.lateness = out.lateness;
    idle.seconds = out.seconds;
    idle.cpu = SelfCpuSeconds() - self0;
    out.lateness.clear();

    for (const auto& p : clients) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(2000);
    }
    return out.aliveAtEnd == sessions;
}

void PrintTable(const Figures& d, const Figures& x, const Figures& idle, int sessions)
{
    const auto pct = [](const Figures& f) {
        return f.seconds > 0 ? 100.0 * f.cpu / f.seconds : 0;
    };
    const auto ratio = [](double a, double b) {
        return b > 0 ? a / b : 0;
    };
    const QByteArray clients = "xfreerdp x" + QByteArray::number(sessions);
    std::printf("\n%-32s %14s %14s %8s\n", "", "deskloom", clients.constData(), "ratio");
    std::printf("%-32s %14d %14d\n", "sessions alive at the end", d.aliveAtEnd, x.aliveAtEnd);
    std::printf("%-32s %14.1f %14.1f\n", "measured wall seconds", d.seconds, x.seconds);
    std::printf("%-32s %14.1f %14.1f %8.2f\n", "CPU seconds (user+sys)", d.cpu, x.cpu, ratio(d.cpu, x.cpu));
    std::printf("%-32s %13.0f%% %13.0f%% %8.2f\n", "CPU, % of one core", pct(d), pct(x),
                ratio(pct(d), pct(x)));
    std::printf("%-32s %14.1f %14.1f %8.2f\n", "RSS average MB (sum)", d.rssAvg, x.rssAvg,
                ratio(d.rssAvg, x.rssAvg));
    std::printf("%-32s %14.1f %14.1f %8.2f\n", "RSS peak MB (sum)", d.rssPeak, x.rssPeak,
                ratio(d.rssPeak, x.rssPeak));
    std::printf("%-32s %14.1f %14.1f %8.2f\n", "shadow server CPU seconds", d.serverCpu, x.serverCpu,
                ratio(d.serverCpu, x.serverCpu));
    std::printf("%-32s %14.1f %14.1f\n", "RSS average MB per session", d.rssAvg / sessions,
                x.rssAvg / sessions);
    std::printf("\nUI thread, 10 ms timer lateness   %14s %14s\n", "with sessions", "no window");
    std::printf("%-32s %14zu %14zu\n", "ticks", d.lateness.size(), idle.lateness.size());
    std::printf("%-32s %14.2f %14.2f\n", "median ms", Percentile(d.lateness, 0.5),
                Percentile(idle.lateness, 0.5));
    std::printf("%-32s %14.2f %14.2f   (target <= 50)\n", "p99 ms", Percentile(d.lateness, 0.99),
                Percentile(idle.lateness, 0.99));
    std::printf("%-32s %14.2f %14.2f\n", "max ms", Percentile(d.lateness, 1.0),
                Percentile(idle.lateness, 1.0));
    std::printf("%-32s %14.1f %14.1f\n", "this process CPU s", d.cpu, idle.cpu);

    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("\nload average: %s", load.readAll().constData());
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int sessions = 10;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--animate")
            return Animate(argc, argv);
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sessions" && i + 1 < argc)
            sessions = std::max(1, std::atoi(argv[++i]));
    }
    const Target t{
        qEnvironmentVariable("DESKLOOM_SHADOW_HOST"), qEnvironmentVariableIntValue("DESKLOOM_SHADOW_PORT"),
        qEnvironmentVariable("DESKLOOM_SHADOW_USER"), qEnvironmentVariable("DESKLOOM_SHADOW_PASSWORD"),
        qEnvironmentVariable("DESKLOOM_SHADOW_DISPLAY")};
    if (t.host.isEmpty() || t.port == 0 || t.display.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs DISPLAY and the DESKLOOM_SHADOW_* lines of scripts/test-server\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    QProcess animator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), t.display);
    animator.setProcessEnvironment(env);
    animator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--animate")});
    if (!animator.waitForStarted(10000)) {
        std::fprintf(stderr, "the moving content did not start\n");
        return 1;
    }
    SessionFixture::Pump(1000);

    Figures deskloom, xfreerdp, idle;
    bool ok = SessionsPhase(t, sessions, seconds, deskloom);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (ok)
        ok = XfreerdpPhase(t, sessions, seconds, xfreerdp, idle);
    if (ok && animator.state() != QProcess::Running) {
        std::fprintf(stderr, "the moving content ended early\n");
        ok = false;
    }
    animator.terminate();
    if (!animator.waitForFinished(5000))
        animator.kill();
    PrintTable(deskloom, xfreerdp, idle, sessions);
    return ok ? 0 : 1;
}
