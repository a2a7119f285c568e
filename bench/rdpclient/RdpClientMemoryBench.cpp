// Memory of this program's control against xfreerdp: 1, 2 and 4 sessions in
// one process of ours against as many xfreerdp processes, connected to the
// shadow test server and showing its desktop. Reads RSS, PSS and anonymous
// memory from /proc/PID/smaps_rollup once the pictures are up; rounds
// alternate between the two. Prints medians, and what each further session
// of ours adds.
//
// Needs DISPLAY (scripts/display) and the DESKLOOM_SHADOW_* variables of
// scripts/test-server.
//
//   bench_rdpclient_memory [rounds = 3] [still|moving]

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

const QRect kProbeArea(400, 200, 800, 560);
// After the first picture, time for the other sessions to finish connecting
// and for the first updates to be handled.
constexpr std::chrono::seconds kSettle(4);
// Looking at the screen costs a grab of it; a memory figure needs no finer step.
constexpr std::chrono::milliseconds kPoll(20);

struct Memory
{
    double rssMb = 0, pssMb = 0, anonMb = 0;
    Memory& operator+=(const Memory& other)
    {
        rssMb += other.rssMb;
        pssMb += other.pssMb;
        anonMb += other.anonMb;
        return *this;
    }
};

Memory Read(pid_t pid)
{
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        double kb = 0;
        fields >> key >> kb;
        if (key == "Rss:") {
            m.rssMb = kb / 1024;
        } else if (key == "Pss:") {
            m.pssMb = kb / 1024;
        } else if (key == "Anonymous:") {
            m.anonMb = kb / 1024;
        }
    }
    return m;
}

// Starts the processes, waits for the picture and reads their memory; the
// sum over the processes. RSS of zero: the picture never came.
Memory Measure(const ScreenProbe& screen, const ShadowServer& server,
               const std::vector<std::vector<std::string>>& commands)
{
    if (!WaitUntil([&] { return !screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(10),
                   kPoll)) {
        std::fprintf(stderr, "the screen shows the server's picture before the clients start\n");
        return {};
    }
    std::vector<pid_t> pids;
    for (const auto& command : commands) {
        pids.push_back(Spawn(command, {"QT_QPA_PLATFORM=xcb"}));
    }
    Memory total;
    if (WaitUntil([&] { return screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(60),
                  kPoll)) {
        std::this_thread::sleep_for(kSettle);
        for (pid_t pid : pids) {
            total += Read(pid);
        }
    }
    Stop(pids);
    return total;
}

constexpr int kCycles = 3;

// One session of ours after kCycles sessions that connected, showed the
// desktop and ended in the same process.
Memory MeasureAfterCycles(const ScreenProbe& screen, const ShadowServer& server, const char* self)
{
    if (!WaitUntil([&] { return !screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(10),
                   kPoll)) {
        std::fprintf(stderr, "the screen shows the server's picture before the client starts\n");
        return {};
    }
    Child child = SpawnPiped(CyclingSessionClientCommand(self, 1, kCycles), {"QT_QPA_PLATFORM=xcb"});
    // FreeRDP logs to stdout as well.
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(3);
    bool final = false;
    while (!final && Clock::now() < deadline) {
        const std::string line = ReadLine(child, 180000);
        if (line.empty()) {
            break;
        }
        final = line == "final";
    }
    Memory m;
    if (final) {
        // The last tab may still show the ended session's picture a moment.
        std::this_thread::sleep_for(kSettle);
        if (WaitUntil([&] { return screen.Shows(kProbeArea, server.background); }, std::chrono::seconds(60),
                      kPoll)) {
            std::this_thread::sleep_for(kSettle);
            m = Read(child.pid);
        }
    }
    Stop(child);
    return m;
}

struct Series
{
    std::vector<double> rss, pss, anon;
    void Add(const Memory& m)
    {
        if (m.rssMb > 0) {
            rss.push_back(m.rssMb);
            pss.push_back(m.pssMb);
            anon.push_back(m.anonMb);
        }
    }
    Memory Medians() const { return {Median(rss), Median(pss), Median(anon)}; }
};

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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool moving = argc > 2 && std::strcmp(argv[2], "moving") == 0;
    const pid_t animation = moving ? StartAnimation(argv[0]) : 0;
    if (moving) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    const int counts[] = {1, 2, 4};
    Series theirs[3], ours[3], oursAfterCycles;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 3; ++i) {
            const int n = counts[i];
            std::vector<std::vector<std::string>> xfreerdp(size_t(n), XfreerdpCommand(server));
            const auto runTheirs = [&] {
                return Measure(screen, server, xfreerdp);
            };
            const auto runOurs = [&] {
                return Measure(screen, server, {SessionClientCommand(argv[0], n)});
            };
            // Alternating which goes first, so that drifting load hits both alike.
            Memory a, b;
            if (r % 2 == 0) {
                a = runTheirs();
                b = runOurs();
            } else {
                b = runOurs();
                a = runTheirs();
            }
            theirs[i].Add(a);
            ours[i].Add(b);
            std::printf("round %d, %d session(s): xfreerdp RSS %.1f PSS %.1f anon %.1f MB | ours RSS %.1f "
                        "PSS %.1f anon %.1f MB\n",
                        r + 1, n, a.rssMb, a.pssMb, a.anonMb, b.rssMb, b.pssMb, b.anonMb);
            std::fflush(stdout);
        }
        const Memory c = MeasureAfterCycles(screen, server, argv[0]);
        oursAfterCycles.Add(c);
        std::printf("round %d, 1 session after %d ended: ours RSS %.1f PSS %.1f anon %.1f MB\n", r + 1,
                    kCycles, c.rssMb, c.pssMb, c.anonMb);
        std::fflush(stdout);
    }
    if (moving) {
        Stop({animation});
    }

    std::printf("\n%s desktop, medians of %d rounds (xfreerdp: sum over its processes; ours: one process)\n",
                moving ? "moving" : "still", rounds);
    std::printf("  sessions | xfreerdp RSS   PSS  anon | ours RSS   PSS  anon | ours - xfreerdp RSS   PSS\n");
    for (int i = 0; i < 3; ++i) {
        const Memory x = theirs[i].Medians(), o = ours[i].Medians();
        std::printf("  %8d | %12.1f %5.1f %5.1f | %8.1f %5.1f %5.1f | %19.1f %5.1f\n", counts[i], x.rssMb,
                    x.pssMb, x.anonMb, o.rssMb, o.pssMb, o.anonMb, o.rssMb - x.rssMb, o.pssMb - x.pssMb);
    }
    const Memory o1 = ours[0].Medians(), o2 = ours[1].Medians(), o4 = ours[2].Medians();
    const Memory x1 = theirs[0].Medians();
    std::printf("  one session: ours RSS %.1f MB = xfreerdp + %.1f MB (PSS + %.1f MB)\n", o1.rssMb,
                o1.rssMb - x1.rssMb, o1.pssMb - x1.pssMb);
    std::printf("  each further session of ours: RSS %.1f MB (1->2), %.1f MB (2->4); PSS %.1f / %.1f MB; "
                "anon %.1f / %.1f MB\n",
                o2.rssMb - o1.rssMb, (o4.rssMb - o2.rssMb) / 2, o2.pssMb - o1.pssMb,
                (o4.pssMb - o2.pssMb) / 2, o2.anonMb - o1.anonMb, (o4.anonMb - o2.anonMb) / 2);
    const Memory oc = oursAfterCycles.Medians();
    std::printf("  one session after %d ended in the same process: ours RSS %.1f PSS %.1f anon %.1f MB "
                "(+ %.1f / %.1f / %.1f MB on a fresh process)\n",
                kCycles, oc.rssMb, oc.pssMb, oc.anonMb, oc.rssMb - o1.rssMb, oc.pssMb - o1.pssMb,
                oc.anonMb - o1.anonMb);
    return 0;
}
