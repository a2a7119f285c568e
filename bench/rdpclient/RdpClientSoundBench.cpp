// What playing the remote computer's sound costs the client: this program's
// control (a child process, as in the other benchmarks) and xfreerdp, each
// with the sound played here and with it off, against the tone of the test
// RDP server (tests/rdpserver), played through a PulseAudio server of the
// benchmark's own into a null sink. Per run: the client's CPU seconds over
// the seconds of tone (connecting and ending left out), the sound server's
// too, and whether the tone reached the sink (recorded from its monitor).
// The four runs of a round follow each other; prints medians and ratios.
//
// Needs DISPLAY (scripts/display), winpr-makecert, pulseaudio, parec and
// xfreerdp.
//
//   bench_rdpclient_sound [seconds of tone per run = 20] [rounds = 5]

#include "bench/BenchStats.h"
#include "BenchSupport.h"
#include "tests/rdpserver/ToneCheck.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace bench;

namespace {

using tonecheck::kToneHertz;

// A folder of the run's own: certificate, sound server socket, recordings.
class WorkDir
{
public:
    WorkDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "deskloom-sndbench-XXXXXX").string();
        if (mkdtemp(name.data())) {
            m_path = name;
        }
    }
    ~WorkDir()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string File(const char* name) const { return (m_path / name).string(); }
    bool Made() const { return !m_path.empty(); }

private:
    std::filesystem::path m_path;
};

int FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    if (s >= 0) {
        close(s);
    }
    return port;
}

// The next line of the test server that starts with `prefix`; empty when
// none came in time.
std::string WaitLine(const Child& server, const std::string& prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {};
        }
        const std::string line = ReadLine(server, int(left.count()));
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
}

// Whether a recording (16-bit mono at 44.1 kHz) holds the tone: loud enough
// and at its pitch (from the zero crossings) over its middle half, well
// inside the seconds of tone.
bool HeardTone(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s = 0;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) {
        samples.push_back(s);
    }
    const size_t begin = samples.size() / 4, end = samples.size() * 3 / 4;
    if (end - begin < size_t(tonecheck::kRecordRate)) {
        return false;
    }
    return tonecheck::Measure(samples.data() + begin, end - begin).IsTheTone();
}

std::vector<std::string> Command(const char* program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program);
    return arguments;
}

struct Contender
{
    const char* name;
    bool sound;
    std::vector<std::string> command;
    std::vector<std::string> env;
};

struct Run
{
    bool ok = false;
    double clientCpu = 0;
    double pulseCpu = 0;
    bool heard = false;
    bool channel = false; // the sound channel was joined
};

// The benchmark's setup: sound server, test server, a place for recordings.
struct Bench
{
    WorkDir dir;
    std::string pulseAddress;
    pid_t pulse = -1;
    Child server;
    int port = 0;
    int seconds = 20;

    ~Bench()
    {
        if (server.pid > 0) {
            Stop(server);
        }
        if (pulse > 0) {
            Stop({pulse});
        }
    }

    bool Start()
    {
        if (!dir.Made()) {
            return false;
        }
        Reap({Spawn({"winpr-makecert", "-rdp", "-silent", "-path", dir.File(""), "-n", "tone"}, {},
                    "/dev/null")});
        if (!std::filesystem::exists(dir.File("tone.key"))) {
            std::fprintf(stderr, "winpr-makecert made no certificate\n");
            return false;
        }
        const std::string socket = dir.File("native");
        pulseAddress = "unix:" + socket;
        pulse = Spawn(Command("pulseaudio", tonecheck::PulseAudioArguments(socket)),
                      {"HOME=" + dir.File(""), "XDG_RUNTIME_DIR=" + dir.File("")}, "/dev/null");
        if (!WaitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10),
                       std::chrono::milliseconds(50))) {
            std::fprintf(stderr, "pulseaudio did not start\n");
            return false;
        }
        port = FreeLoopbackPort();
        server = SpawnPiped({TEST_RDP_SERVER, "--port", std::to_string(port), "--cert", dir.File("tone.crt"),
                             "--key", dir.File("tone.key"), "--tone", std::to_string(int(kToneHertz))});
        if (WaitLine(server, "listening", 10000).empty()) {
            std::fprintf(stderr, "the test server did not start (%s)\n", TEST_RDP_SERVER);
            return false;
        }
        return true;
    }

    Run Measure(const Contender& c)
    {
        Run run;
        const std::string recording = dir.File("recording.raw");
        const pid_t recorder =
            Spawn(Command("parec", tonecheck::RecorderArguments(pulseAddress)), {}, recording.c_str());
        std::vector<std::string> env = c.env;
        env.push_back("PULSE_SERVER=" + pulseAddress);
        const pid_t client = Spawn(c.command, env);
        // The server reports the channel right after the session's activation.
        const std::string channel = WaitLine(server, "sound-channel", 30000);
        run.channel = channel == "sound-channel joined";
        if (!channel.empty() && (!run.channel || !WaitLine(server, "tone-playing", 10000).empty())) {
            const double client0 = CpuSeconds(client), pulse0 = CpuSeconds(pulse);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            run.clientCpu = CpuSeconds(client) - client0;
            run.pulseCpu = CpuSeconds(pulse) - pulse0;
            run.ok = true;
        }
        Stop({client});
        Stop({recorder});
        run.heard = HeardTone(recording);
        return run;
    }
};

struct Series
{
    std::vector<double> cpu, pulseCpu;
    int heard = 0;
    int runs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> role = RunChildRole(argc, argv)) {
        return *role;
    }
    if (Env("DISPLAY").empty()) {
        std::fprintf(stderr, "needs DISPLAY (scripts/display)\n");
        return 2;
    }
    const std::string load = LoadAverage();
    Bench bench;
    bench.seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!bench.Start()) {
        return 1;
    }

    ShadowServer tone{"127.0.0.1", std::to_string(bench.port), "listener", "any", {}};
    const std::vector<std::string> ourEnv{
        "QT_QPA_PLATFORM=xcb", "DESKLOOM_SHADOW_HOST=" + tone.host, "DESKLOOM_SHADOW_PORT=" + tone.port,
        "DESKLOOM_SHADOW_USER=" + tone.user, "DESKLOOM_SHADOW_PASSWORD=" + tone.password};
    std::vector<std::string> xfreerdp = XfreerdpCommand(tone);
    std::vector<std::string> xfreerdpSound = xfreerdp;
    xfreerdpSound.emplace_back("/sound:sys:pulse");
    const Contender contenders[] = {
        {"ours", true, SessionClientCommand(argv[0], 1, false, 0), ourEnv},
        {"xfreerdp", true, xfreerdpSound, {}},
        {"ours off", false, SessionClientCommand(argv[0], 1, false, 2), ourEnv},
        {"xfreerdp off", false, xfreerdp, {}},
    };
    constexpr size_t kContenders = std::size(contenders);
    Series series[kContenders];

    std::printf("%d rounds of %d s of a %.0f Hz tone; load average at the start: %s\n", rounds, bench.seconds,
                kToneHertz, load.c_str());
    std::fflush(stdout);
    for (int r = 0; r < rounds; ++r) {
        std::printf("round %d:", r + 1);
        std::fflush(stdout); // before the next fork, or the children write it again
        for (size_t i = 0; i < kContenders; ++i) {
            const Run run = bench.Measure(contenders[i]);
            Series& s = series[i];
            ++s.runs;
            s.heard += run.heard ? 1 : 0;
            if (run.ok) {
                s.cpu.push_back(run.clientCpu);
                s.pulseCpu.push_back(run.pulseCpu);
                std::printf(" | %s %.2f s (pulseaudio %.2f s, channel %s, tone %s)", contenders[i].name,
                            run.clientCpu, run.pulseCpu, run.channel ? "joined" : "absent",
                            run.heard ? "heard" : "silent");
            } else {
                std::printf(" | %s failed to connect", contenders[i].name);
            }
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // CPU seconds per minute of sound.
    const auto perMinute = [&](const std::vector<double>& v) {
        return Median(v) * 60 / bench.seconds;
    };
    const double ours = perMinute(series[0].cpu), xf = perMinute(series[1].cpu);
    const double oursOff = perMinute(series[2].cpu), xfOff = perMinute(series[3].cpu);
    const double oursExtra = ours - oursOff, xfExtra = xf - xfOff;
    std::printf("\nmedians, CPU seconds per minute of sound (client; pulseaudio beside it):\n");
    for (size_t i = 0; i < kContenders; ++i) {
        std::printf("  %-13s %6.2f  (pulseaudio %5.2f)  tone heard in %d of %d runs\n", contenders[i].name,
                    perMinute(series[i].cpu), perMinute(series[i].pulseCpu), series[i].heard, series[i].runs);
    }
    std::printf("  playing the sound adds: ours %.2f, xfreerdp %.2f\n", oursExtra, xfExtra);
    std::printf("  ratio ours/xfreerdp: with sound %.2f, without %.2f, what the sound adds %.2f\n",
                xf > 0 ? ours / xf : 0, xfOff > 0 ? oursOff / xfOff : 0,
                xfExtra > 0 ? oursExtra / xfExtra : 0);
    std::printf("load average at the start: %s\n", load.c_str());
    return 0;
}
