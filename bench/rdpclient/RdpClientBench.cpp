// Compares this program's remote-desktop control with xfreerdp: CPU seconds
// and peak memory of the client process while the shadow test server shows a
// moving picture, with one and with four sessions, run side by side and
// repeated; also connect times and the longest UI-thread stall while
// connecting. Prints medians and ratios.
//
// Needs DISPLAY (a virtual display for the clients' windows, scripts/display)
// and the DESKLOOM_SHADOW_* variables of scripts/test-server.
//
//   bench_rdpclient [seconds per run = 60] [repeats = 3]

#include "BenchSupport.h"
#include "rdpclient/CMsTscAx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace bench;
using namespace rdpclient;

namespace {

// Our client: N sessions for a number of seconds; prints connect figures.
int Client(int argc, char** argv)
{
    QApplication app(argc, argv);
    // argv[2] is the session count and argv[3] the number of seconds, as RunOurs passes them.
    const int sessions = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    AcceptAll questions;
    std::vector<std::unique_ptr<CMsTscAx>> controls;
    // -1 marks a session that never reported Connected; the Disconnected branch uses this to
    // report failures.
    std::vector<qint64> connectedMs(size_t(sessions), -1);
    int connected = 0;
    int ended = 0;
    QElapsedTimer clock;
    clock.start();

    // The longest time the UI thread did not come back to its event loop
    // while the sessions were connecting.
    qint64 lastTick = 0;
    // Times are in microseconds; a 1 ms ticker that fires at 5,000 us and then at 45,000 us means
    // the event loop was blocked for 40,000 us.
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        // The first tick only sets lastTick, and gaps after every session has connected are
        // ignored.
        if (lastTick != 0 && connected < sessions) {
            longestStall = std::max(longestStall, now - lastTick);
        }
        lastTick = now;
    });
    ticker.start(1);

    for (int i = 0; i < sessions; ++i) {
        auto control = std::make_unique<CMsTscAx>();
        control->put_Server(QString::fromStdString(Env("DESKLOOM_SHADOW_HOST")));
        control->put_UserName(QString::fromStdString(Env("DESKLOOM_SHADOW_USER")));
        control->put_DesktopWidth(1280);
        control->put_DesktopHeight(800);
        control->get_AdvancedSettings()->put_ClearTextPassword(
            QString::fromStdString(Env("DESKLOOM_SHADOW_PASSWORD")));
        control->get_AdvancedSettings()->PutProperty(QStringLiteral("RDPPort"),
                                                     QString::fromStdString(Env("DESKLOOM_SHADOW_PORT")));
        control->SetQuestionHandler(&questions);
        QObject::connect(control.get(), &CMsTscAx::ControlEvent, [&, i](int id, const QVariantList& args) {
            if (id == RdpDispId::Connected) {
                connectedMs[size_t(i)] = clock.elapsed();
                ++connected;
            } else if (id == RdpDispId::Disconnected) {
                ++ended;
                if (connectedMs[size_t(i)] < 0) {
                    std::fprintf(stderr, "session %d failed: %d\n", i, args.value(0).toInt());
                }
            }
        });
        QWidget* window = control->Window();
        window->resize(1280, 800);
        window->show();
        controls.push_back(std::move(control));
    }
    // Let the windows appear first: the figure is about connecting.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        app.processEvents(QEventLoop::AllEvents, 50);
    }
    // The reset drops any stall from showing the windows, so the figure starts with the first
    // Connect call.
    lastTick = 0;
    longestStall = 0;
    qint64 longestCall = 0;
    for (auto& c : controls) {
        const qint64 before = clock.nsecsElapsed();
        c->Connect();
        // This measures how long Connect itself blocks the caller, in microseconds, apart from the
        // time until the Connected event.
        longestCall = std::max(longestCall, (clock.nsecsElapsed() - before) / 1000);
    }
    // After the run time every session is disconnected; the process quits only once every session
    // has reported Disconnected.
    QTimer::singleShot(seconds * 1000, [&] {
        for (auto& c : controls) {
            c->Disconnect();
        }
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (connected == sessions) {
            ticker.stop(); // the stall figure is about connecting only
        }
        if (ended == sessions) {
            app.quit();
        }
    });
    // Every 100 ms it stops the ticker once all have connected and quits once all have ended.
    done.start(100);
    app.exec();
    for (int i = 0; i < sessions; ++i) {
        std::printf("connected_ms %lld\n", static_cast<long long>(connectedMs[size_t(i)]));
    }
    std::printf("stall_us %lld\n", static_cast<long long>(longestStall));
    std::printf("connect_call_us %lld\n", static_cast<long long>(longestCall));
    std::fflush(stdout);
    // The exit code is 1 when any session failed to connect.
    return connected == sessions ? 0 : 1;
}

Usage RunXfreerdp(int sessions, int seconds)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < sessions; ++i) {
        // One xfreerdp process per session, against the same server as the own client.
        pids.push_back(Spawn(XfreerdpCommand(ShadowFromEnv())));
    }
    // The fixed wall time includes connecting, as in the own client's run.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return Stop(pids);
}

struct ClientRun
{
    Usage usage;
    std::vector<double> connectMs;
    double stallMs = 0;
    double callMs = 0;
};

ClientRun RunOurs(const char* self, int sessions, int seconds)
{
    // The file name carries the parent's pid, so concurrent benchmarks do not share an output
    // file.
    const std::string out = "/tmp/bench_rdpclient_" + std::to_string(getpid()) + ".out";
    const pid_t pid = Spawn({self, "--client", std::to_string(sessions), std::to_string(seconds)},
                            {"QT_QPA_PLATFORM=xcb"}, out.c_str());
    ClientRun run;
    // Unlike xfreerdp, the child is not signalled: it disconnects and quits on its own after the
    // given seconds, and Reap waits for that.
    run.usage = Reap({pid});
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char line[512];
        char key[32];
        long long value = 0;
        while (std::fgets(line, sizeof line, f)) {
            // Only "key number" lines count; anything else in the output is skipped.
            if (std::sscanf(line, "%31s %lld", key, &value) != 2) {
                continue;
            }
            if (std::strcmp(key, "connected_ms") == 0) {
                run.connectMs.push_back(double(value));
            } else if (std::strcmp(key, "stall_us") == 0) {
                run.stallMs = value / 1000.0;
            } else if (std::strcmp(key, "connect_call_us") == 0) {
                run.callMs = value / 1000.0;
            }
        }
        std::fclose(f);
    }
    std::remove(out.c_str());
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    // The child roles are dispatched before the environment check, so a child is never turned away
    // by it.
    if (argc >= 2 && std::strcmp(argv[1], "--animate") == 0) {
        return Animate(argc, argv);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--client") == 0) {
        return Client(argc, argv);
    }
    if (Env("DESKLOOM_SHADOW_PORT").empty() || Env("DESKLOOM_SHADOW_DISPLAY").empty() ||
        Env("DISPLAY").empty()) {
        std::fprintf(stderr,
                     "needs DISPLAY and the shadow test server (scripts/display, scripts/test-server)\n");
        return 2;
    }
    // Runs last at least 5 seconds and repeat at least once.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const pid_t animation = StartAnimation(argv[0]);
    // The pause lets the animation start drawing before the first client connects.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    struct Series
    {
        std::vector<double> cpu, mb;
    };
    Series xf1, xf4, our1, our4;
    std::vector<double> connectMs, stallMs, callMs;
    for (int r = 0; r < repeats; ++r) {
        // Alternating, so that drifting load on the machine hits both alike.
        const Usage a = RunXfreerdp(1, seconds);
        xf1.cpu.push_back(a.cpuSeconds);
        xf1.mb.push_back(a.peakMb);
        const ClientRun b = RunOurs(argv[0], 1, seconds);
        our1.cpu.push_back(b.usage.cpuSeconds);
        our1.mb.push_back(b.usage.peakMb);
        // Connect times come only from the single-session runs; stall and call times come from
        // both.
        connectMs.insert(connectMs.end(), b.connectMs.begin(), b.connectMs.end());
        stallMs.push_back(b.stallMs);
        callMs.push_back(b.callMs);
        const ClientRun c = RunOurs(argv[0], 4, seconds);
        our4.cpu.push_back(c.usage.cpuSeconds);
        our4.mb.push_back(c.usage.peakMb);
        stallMs.push_back(c.stallMs);
        callMs.push_back(c.callMs);
        const Usage d = RunXfreerdp(4, seconds);
        xf4.cpu.push_back(d.cpuSeconds);
        xf4.mb.push_back(d.peakMb);
        std::printf("run %d: xfreerdp %.2f s %.0f MB | ours %.2f s %.0f MB | ours x4 %.2f s %.0f MB | "
                    "xfreerdp x4 %.2f s\n",
                    r + 1, a.cpuSeconds, a.peakMb, b.usage.cpuSeconds, b.usage.peakMb, c.usage.cpuSeconds,
                    c.usage.peakMb, d.cpuSeconds);
        std::fflush(stdout);
    }
    // The animation is stopped only after all runs, so every client saw the same moving picture.
    Stop({animation});

    const double x1 = Median(xf1.cpu), o1 = Median(our1.cpu), x4 = Median(xf4.cpu), o4 = Median(our4.cpu);
    const double m1 = Median(our1.mb), m4 = Median(our4.mb), xm = Median(xf1.mb);
    std::printf("\n%d runs of %d s, medians:\n", repeats, seconds);
    std::printf("  1 session : xfreerdp %.2f CPU s, ours %.2f CPU s, ratio %.2f\n", x1, o1,
                x1 > 0 ? o1 / x1 : 0);
    std::printf("  4 sessions: xfreerdp %.2f CPU s, ours %.2f CPU s, ratio %.2f\n", x4, o4,
                x4 > 0 ? o4 / x4 : 0);
    std::printf("  peak memory: xfreerdp %.0f MB per process; ours %.0f MB with 1, %.0f MB with 4 sessions, "
                "%.1f MB per extra session\n",
                xm, m1, m4, (m4 - m1) / 3);
    std::printf("  connect to connected event: %.0f ms; longest UI-thread stall while connecting: %.1f ms "
                "(longest Connect call %.1f ms)\n",
                Median(connectMs), Median(stallMs), Median(callMs));
    return 0;
}
