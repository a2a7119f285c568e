// Time from starting the client to the first remote picture on the screen,
// this program's control against xfreerdp, both started the same way against
// the shadow test server and both timed the same way: by the pixels of the
// local display, until most of the window shows the server's background.
// Rounds alternate between the two; once on a still desktop, once while a
// picture moves on the server. Prints medians and their ratio.
//
// Needs DISPLAY (scripts/display) and the DESKLOOM_SHADOW_* variables of
// scripts/test-server.
//
//   bench_rdpclient_first_frame [rounds = 9]

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

// Inside the client's window wherever the display puts it (top left or
// centred on 1920 x 1080).
const QRect kProbeArea(400, 200, 800, 560);

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Milliseconds from starting the program to the picture; -1 if it never came.
double TimeFirstFrame(const ScreenProbe& screen, const ShadowServer& server,
                      const std::vector<std::string>& command)
{
    // What the last client left on the screen is gone first.
    WaitUntil([&] { return !screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(10));
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(command, {"QT_QPA_PLATFORM=xcb"});
    const bool shown =
        WaitUntil([&] { return screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Stop({pid});
    return shown ? ms : -1;
}

void Series(const char* desktop, const char* self, int rounds, const ScreenProbe& screen,
            const ShadowServer& server)
{
    std::vector<double> theirs, ours;
    const auto run = [&](bool xfreerdp) {
        const double ms = TimeFirstFrame(screen, server,
                                         xfreerdp ? XfreerdpCommand(server) : SessionClientCommand(self, 1));
        std::printf("  %-8s %s: %.0f ms\n", desktop, xfreerdp ? "xfreerdp" : "ours    ", ms);
        std::fflush(stdout);
        if (ms >= 0) {
            (xfreerdp ? theirs : ours).push_back(ms);
        }
    };
    for (int r = 0; r < rounds; ++r) {
        // Alternating which goes first, so that drifting load hits both alike.
        run(r % 2 == 0);
        run(r % 2 != 0);
    }
    const double x = Median(theirs), o = Median(ours);
    std::printf("%s desktop, %zu/%zu rounds, median to first frame: xfreerdp %.0f ms, ours %.0f ms, "
                "ratio %.2f\n\n",
                desktop, ours.size(), theirs.size(), x, o, x > 0 ? o / x : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--animate") == 0) {
        return Animate(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--sessions") == 0) {
        return SessionClient(argc, argv);
    }
    const ShadowServer server = ShadowFromEnv();
    ScreenProbe screen;
    if (server.port.empty() || Env("DESKLOOM_SHADOW_DISPLAY").empty() || !screen.Open()) {
        std::fprintf(stderr,
                     "needs DISPLAY and the shadow test server (scripts/display, scripts/test-server)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    Series("still", argv[0], rounds, screen, server);
    const pid_t animation = StartAnimation(argv[0]);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Series("moving", argv[0], rounds, screen, server);
    Stop({animation});
    return 0;
}
