// Time from the user's action to the first remote picture on the screen,
// this program's control against xfreerdp, both with the same settings
// against the shadow test server and both timed the same way: by the pixels
// of the local display, until most of the window shows the server's
// background. The user's action is starting xfreerdp, and asking the running
// program for a session (also timed: starting a program just for it). Rounds
// rotate between the three; once on a still desktop, once while a picture
// moves on the server. Prints medians and the ratios to xfreerdp.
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

// What is timed: xfreerdp from its start (the user starts it); ours from
// the moment a running program is asked to open the session (the user
// double-clicks in it), and, for comparison, from its start as well.
enum class Client
{
    Xfreerdp,
    OursInRunningProgram,
    OursFromStart,
};

const char* Name(Client client)
{
    switch (client) {
    case Client::Xfreerdp:
        return "xfreerdp";
    case Client::OursInRunningProgram:
        return "ours";
    case Client::OursFromStart:
        return "ours+start";
    }
    return "";
}

// Milliseconds to the picture; -1 if it never came.
double TimeFirstFrame(const ScreenProbe& screen, const ShadowServer& server, const char* self, Client client)
{
    // What the last client left on the screen is gone first; another
    // window showing the server's picture would spoil every round.
    if (!WaitUntil([&] { return !screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the screen shows the server's picture before the client starts\n");
        return -1;
    }
    const std::vector<std::string> command =
        client == Client::Xfreerdp ? XfreerdpCommand(server)
                                   : SessionClientCommand(self, 1, client == Client::OursInRunningProgram);
    Clock::time_point start = Clock::now();
    Child child = SpawnPiped(command, {"QT_QPA_PLATFORM=xcb"});
    if (client == Client::OursInRunningProgram) {
        if (ReadLine(child, 10000) != "ready") {
            Stop(child);
            return -1;
        }
        // Idle, as a program waiting for the user.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start = Clock::now();
        WriteLine(child, "open");
    }
    const bool shown =
        WaitUntil([&] { return screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Stop(child);
    return shown ? ms : -1;
}

void Series(const char* desktop, const char* self, int rounds, const ScreenProbe& screen,
            const ShadowServer& server)
{
    const Client clients[] = {Client::Xfreerdp, Client::OursInRunningProgram, Client::OursFromStart};
    std::vector<double> times[3];
    for (int r = 0; r < rounds; ++r) {
        // Rotating which goes first, so that drifting load hits all alike.
        for (int i = 0; i < 3; ++i) {
            const int c = (i + r) % 3;
            const double ms = TimeFirstFrame(screen, server, self, clients[c]);
            std::printf("  %-6s round %d %-10s %.0f ms\n", desktop, r + 1, Name(clients[c]), ms);
            std::fflush(stdout);
            if (ms >= 0) {
                times[c].push_back(ms);
            }
        }
    }
    const double x = Median(times[0]), o = Median(times[1]), s = Median(times[2]);
    std::printf("%s desktop, medians to the first frame on the screen (%zu/%zu/%zu rounds):\n"
                "  xfreerdp from its start        %6.0f ms\n"
                "  ours, session opened in a running program %6.0f ms  ratio %.2f\n"
                "  ours, program started for it   %6.0f ms  ratio %.2f\n\n",
                desktop, times[0].size(), times[1].size(), times[2].size(), x, o, x > 0 ? o / x : 0, s,
                x > 0 ? s / x : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> child = RunChildRole(argc, argv)) {
        return *child;
    }
    const ShadowServer server = ShadowFromEnv();
    ScreenProbe screen;
    if (!ReadyToMeasure(server, screen)) {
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
