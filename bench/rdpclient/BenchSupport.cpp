/*
 * Shared helpers for the remote-desktop benchmarks: they read the DESKLOOM_SHADOW_* variables,
 * start child programs with fork and execvp (stdout to a file or to a pipe), and collect their CPU
 * time and peak memory through wait4 or, while they still run, through /proc. The benchmark
 * executable also serves as its own children: RunChildRole sends `--animate` to a full-screen
 * moving picture and `--sessions N` to a client that holds N controls in tabs. The parent builds
 * those command lines with the *Command helpers, starts them with Spawn or SpawnPiped, and talks
 * to piped children in whole lines such as "ready" and "final". ScreenProbe reads back pixels of
 * the local X display through Xlib.
 */
#include "BenchSupport.h"

#include "rdpclient/CMsTscAx.h"
#include "rdpclient/CodecWarmUp.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace bench {

// An unset variable and an empty one both give "", so callers test emptiness only.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

ShadowServer ShadowFromEnv()
{
    ShadowServer s;
    s.host = Env("DESKLOOM_SHADOW_HOST");
    s.port = Env("DESKLOOM_SHADOW_PORT");
    s.user = Env("DESKLOOM_SHADOW_USER");
    s.password = Env("DESKLOOM_SHADOW_PASSWORD");
    // The variable holds hex digits without the leading '#'; if it is unset the text is just "#",
    // which QColor rejects, leaving the colour invalid.
    s.background = QColor(QStringLiteral("#") + QString::fromStdString(Env("DESKLOOM_SHADOW_BACKGROUND")));
    return s;
}

std::vector<std::string> XfreerdpCommand(const ShadowServer& server)
{
    // The desktop size matches the 1280 x 800 the own controls request, so both clients decode
    // frames of the same area.
    return {"xfreerdp",          "/v:" + server.host + ":" + server.port,
            "/u:" + server.user, "/p:" + server.password,
            "/cert:ignore",      "/bpp:32",
            "/size:1280x800",    "-clipboard",
            "-grab-keyboard"};
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const char* out)
{
    const pid_t pid = fork();
    // Only the child runs this block; the parent gets the pid, or -1 if fork failed.
    if (pid == 0) {
        for (const std::string& e : env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        // Exit code 126 marks a failed redirect and 127 a failed exec, so the two show apart in
        // the status that Reap receives.
        if (out && !std::freopen(out, "w", stdout)) {
            _exit(126);
        }
        if (!std::freopen("/dev/null", "w", stderr)) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

Usage Reap(const std::vector<pid_t>& pids)
{
    Usage usage;
    for (pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        // User and system time are added, and the sum runs over all the given processes; for
        // example 2 processes using 3.5 s and 4.0 s give 7.5.
        usage.cpuSeconds += double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6 +
                            double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
        // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MB; the largest process
        // wins rather than the sum.
        usage.peakMb = std::max(usage.peakMb, ru.ru_maxrss / 1024.0);
    }
    return usage;
}

Usage Stop(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids) {
        // Each process gets SIGTERM first and is waited for only afterwards, so the processes shut
        // down in parallel.
        kill(pid, SIGTERM);
    }
    return Reap(pids);
}

double Median(std::vector<double> v)
{
    // Empty input gives 0 rather than indexing an empty vector.
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    // An odd count takes the middle value, an even count averages the two middle ones: {1, 2, 4,
    // 9} gives (2 + 4) / 2 = 3.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

namespace {

// A full-window picture that changes every frame, so the shadow server always has new screen
// content to send.
class Animation : public QWidget
{
public:
    Animation()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_frame;
            update();
        });
        // A 33 ms interval gives roughly 30 frames per second.
        m_timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x2e, 0x8b, 0x57));
        // The modulus keeps the 320 x 240 block inside the window; max(1, ...) avoids a modulus by
        // zero or a negative divisor when the window is 320 wide or narrower, which pins the block
        // at 0.
        const int x = (m_frame * 7) % std::max(1, width() - 320);
        const int y = (m_frame * 3) % std::max(1, height() - 240);
        QLinearGradient g(x, y, x + 320, y + 240);
        g.setColorAt(0, QColor::fromHsv((m_frame * 5) % 360, 200, 230));
        g.setColorAt(1, QColor::fromHsv((m_frame * 5 + 180) % 360, 200, 120));
        p.fillRect(x, y, 320, 240, g);
        p.drawText(20, 40, QString::number(m_frame));
    }

private:
    QTimer m_timer;
    int m_frame = 0;
};

} // namespace

int Animate(int argc, char** argv)
{
    QApplication app(argc, argv);
    Animation window;
    // The window covers the whole primary screen, so the entire shadowed desktop keeps moving.
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    return app.exec();
}

pid_t StartAnimation(const char* self)
{
    // The child draws on the shadow server's display through xcb, whatever platform the parent
    // uses.
    return Spawn({self, "--animate"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + Env("DESKLOOM_SHADOW_DISPLAY")});
}

int SessionClient(int argc, char** argv)
{
    QApplication app(argc, argv);
    // As the program does at its start.
    const rdpclient::CodecWarmUp codecs;
    // argv[2] is the session count, never below 1; options are read from index 3 on.
    const int sessions = std::max(1, std::atoi(argv[2]));
    bool onInput = false;
    int audioMode = -1;
    // With `--cycles N`, the sessions connect, show the desktop for a moment
    // and end N times before the ones that stay.
    int cyclesLeft = 0;
    bool cycling = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--on-input") == 0) {
            onInput = true;
        } else if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) {
            audioMode = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cyclesLeft = std::max(0, std::atoi(argv[++i]));
            cycling = true;
        }
    }
    const ShadowServer server = ShadowFromEnv();
    AcceptAll questions;
    std::vector<std::unique_ptr<rdpclient::CMsTscAx>> controls;
    QTabWidget tabs;
    int connected = 0, ended = 0;
    std::function<void()> open;
    // Each page is removed from the tab widget and unparented before the controls are destroyed,
    // so the tab widget never deletes windows that the controls own.
    const auto close = [&] {
        while (tabs.count() > 0) {
            QWidget* page = tabs.widget(0);
            tabs.removeTab(0);
            page->setParent(nullptr);
        }
        controls.clear();
    };
    const auto cycle = [&](int dispId) {
        // Once every session is connected, all of them disconnect 1.5 s later; with 2 sessions the
        // second Connected event starts that timer.
        if (dispId == rdpclient::RdpDispId::Connected && ++connected == sessions) {
            QTimer::singleShot(1500, [&] {
                for (const auto& control : controls) {
                    control->Disconnect();
                }
            });
        } else if (dispId == rdpclient::RdpDispId::Disconnected && ++ended == sessions) {
            // The restart is deferred to the event loop, so the controls are not destroyed while
            // one of them is still emitting its Disconnected event.
            QTimer::singleShot(0, [&] {
                close();
                --cyclesLeft;
                open();
            });
        }
    };
    open = [&] {
        connected = ended = 0;
        // When cycling, cyclesLeft reaches 0 only on the last open, so "final" is printed exactly
        // once, just before the sessions that stay.
        if (cycling && cyclesLeft == 0) {
            std::printf("final\n");
            std::fflush(stdout);
        }
        for (int i = 0; i < sessions; ++i) {
            auto control = std::make_unique<rdpclient::CMsTscAx>();
            control->put_Server(QString::fromStdString(server.host));
            control->put_UserName(QString::fromStdString(server.user));
            control->put_DesktopWidth(1280);
            control->put_DesktopHeight(800);
            control->get_AdvancedSettings()->put_ClearTextPassword(QString::fromStdString(server.password));
            control->get_AdvancedSettings()->PutProperty(QStringLiteral("RDPPort"),
                                                         QString::fromStdString(server.port));
            if (audioMode >= 0) {
                control->get_AdvancedSettings()->PutProperty(QStringLiteral("AudioRedirectionMode"),
                                                             audioMode);
            }
            control->SetQuestionHandler(&questions);
            // Only cycling sessions are wired to cycle(); the last set, opened with cyclesLeft at
            // 0, keeps running until the process is killed.
            if (cyclesLeft > 0) {
                QObject::connect(control.get(), &rdpclient::CMsTscAx::ControlEvent,
                                 [&](int dispId, const QVariantList&) { cycle(dispId); });
            }
            tabs.setCurrentIndex(tabs.addTab(control->Window(), QStringLiteral("%1").arg(i + 1)));
            control->Connect();
            controls.push_back(std::move(control));
        }
    };
    // Like the program: one window, a tab per session. The controls own
    // their windows; the tab widget gives them back before it goes.
    tabs.resize(1280, 800);
    tabs.show();
    // The guard is declared after tabs, so it is destroyed first and gives the windows back while
    // the tab widget still exists.
    const auto giveBack = qScopeGuard([&] { close(); });
    std::unique_ptr<QSocketNotifier> trigger;
    if (onInput) {
        trigger = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(trigger.get(), &QSocketNotifier::activated, [&] {
            char buffer[64];
            // A read of 0 bytes (end of input) opens nothing, and sessions are opened only while
            // none exist, so extra lines on stdin do not open a second set.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0 && controls.empty()) {
                open();
            }
        });
        // "ready" is printed once the event loop runs, which tells the parent the stdin notifier
        // is already in place.
        QTimer::singleShot(0, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    } else {
        open();
    }
    return app.exec();
}

std::vector<std::string> SessionClientCommand(const char* self, int sessions, bool onInput, int audioMode)
{
    std::vector<std::string> command{self, "--sessions", std::to_string(sessions)};
    if (onInput) {
        command.emplace_back("--on-input");
    }
    if (audioMode >= 0) {
        command.insert(command.end(), {"--audio", std::to_string(audioMode)});
    }
    return command;
}

std::vector<std::string> CyclingSessionClientCommand(const char* self, int sessions, int cycles)
{
    return {self, "--sessions", std::to_string(sessions), "--cycles", std::to_string(cycles)};
}

Child SpawnPiped(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int in[2], out[2];
    // Both pipes are close-on-exec, so the child keeps only the copies that dup2 makes as its
    // stdin and stdout; the descriptors returned by dup2 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0) {
        // On failure the default Child is returned, with pid -1 and both descriptors -1.
        return {};
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return {};
    }
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (const std::string& e : env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        if (!std::freopen("/dev/null", "w", stderr)) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes the child's ends so that a read on output sees end of file once the child
    // exits.
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

// CPU seconds a process has used so far.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The search goes from the end, because the process name inside the parentheses may itself
    // contain ')' or spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::vector<std::string> fields;
    // fields[0] is field 3 (state), so field n lands at index n - 3: utime (14) at 11 and stime
    // (15) at 12.
    size_t at = close + 2;
    while (at < line.size()) {
        const size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space - at));
        if (space == std::string::npos) {
            break;
        }
        at = space + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    // The values are clock ticks; dividing by _SC_CLK_TCK gives seconds, for example 250 ticks at
    // 100 per second give 2.5 s.
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

std::string ReadLine(const Child& child, int timeoutMs)
{
    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{child.output, POLLIN, 0};
        // The time-out applies to each byte rather than to the whole line, and on time-out or end
        // of file the partly read line is dropped.
        if (poll(&p, 1, timeoutMs) <= 0 || ::read(child.output, &c, 1) != 1) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

void WriteLine(const Child& child, const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(child.input, text.data(), text.size()) < 0) {
        std::perror("write");
    }
}

Usage Stop(Child& child)
{
    // Closing the pipes first means a child blocked on reading its stdin sees end of file as well
    // as the SIGTERM.
    close(child.input);
    close(child.output);
    return Stop(std::vector<pid_t>{child.pid});
}

// The Xlib connection lives here, so the header needs no Xlib include; the destructor closes the
// display only if opening it succeeded.
struct ScreenProbe::Display
{
    ::Display* x = nullptr;
    ~Display()
    {
        if (x) {
            XCloseDisplay(x);
        }
    }
};

ScreenProbe::ScreenProbe() : m_display(std::make_unique<Display>())
{
    m_display->x = XOpenDisplay(nullptr);
}

// Defaulted here, where Display is complete, because unique_ptr must see the full type to delete
// it.
ScreenProbe::~ScreenProbe() = default;

bool ScreenProbe::Open() const
{
    return m_display->x != nullptr;
}

bool ScreenProbe::Shows(const QRect& area, const QColor& colour) const
{
    ::Display* x = m_display->x;
    if (!x) {
        return false;
    }
    const int screen = DefaultScreen(x);
    // The area is clipped to the screen, so parts outside it are never sampled and an area wholly
    // outside returns false.
    const QRect clipped = area & QRect(0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen));
    if (clipped.isEmpty()) {
        return false;
    }
    // An 8 x 8 grid, read as eight lines of the screen.
    constexpr int kGrid = 8;
    int hits = 0;
    for (int row = 0; row < kGrid; ++row) {
        // Row centres of 8 equal bands: a clipped height of 160 gives y offsets 10, 30, ..., 150
        // from the top.
        const int y = clipped.top() + (2 * row + 1) * clipped.height() / (2 * kGrid);
        XImage* line = XGetImage(x, DefaultRootWindow(x), clipped.left(), y, unsigned(clipped.width()), 1,
                                 AllPlanes, ZPixmap);
        if (!line) {
            return false;
        }
        for (int column = 0; column < kGrid; ++column) {
            const unsigned long pixel = XGetPixel(line, (2 * column + 1) * clipped.width() / (2 * kGrid), 0);
            // The channel shifts assume a 24-bit TrueColor pixel with red in bits 16-23.
            const int r = int((pixel >> 16) & 0xff);
            const int g = int((pixel >> 8) & 0xff);
            const int b = int(pixel & 0xff);
            // Each channel may differ by up to 8 from the wanted colour, which allows for small
            // shifts from compression.
            if (std::abs(r - colour.red()) <= 8 && std::abs(g - colour.green()) <= 8 &&
                std::abs(b - colour.blue()) <= 8) {
                ++hits;
            }
        }
        XDestroyImage(line);
    }
    // At least three quarters of the 64 points must match, that is 48 or more.
    return hits * 4 >= kGrid * kGrid * 3;
}

std::optional<int> RunChildRole(int argc, char** argv)
{
    // Each child role is picked by its first argument; anything else returns nothing, so main goes
    // on as the benchmark.
    if (argc >= 2 && std::strcmp(argv[1], "--animate") == 0) {
        return Animate(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--sessions") == 0) {
        return SessionClient(argc, argv);
    }
    return std::nullopt;
}

bool ReadyToMeasure(const ShadowServer& server, ScreenProbe& screen)
{
    // A missing port stands for the whole shadow server being absent; the screen must already have
    // opened the local display.
    if (server.port.empty() || Env("DESKLOOM_SHADOW_DISPLAY").empty() || !screen.Open()) {
        std::fprintf(stderr,
                     "needs DISPLAY and the shadow test server (scripts/display, scripts/test-server)\n");
        return false;
    }
    return true;
}

} // namespace bench
