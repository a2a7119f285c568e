// What each way of receiving the screen costs while the shadow test server
// shows a moving picture: bytes from the server per minute (counted by a
// loopback relay between client and server, the same for every contender),
// client CPU seconds, the shadow server's CPU seconds and the client's peak
// memory. Contenders: this program's control with the graphics pipeline
// (without and with H.264) and with plain bitmaps, and xfreerdp with the
// pipeline (RemoteFX, AVC420) and with 32-bit bitmaps. Rounds are interleaved;
// prints medians and ratios.
//
// Needs DISPLAY (scripts/display) and the DESKLOOM_SHADOW_* variables of
// scripts/test-server; the shadow server's pid is read from its state folder
// (DESKLOOM_STATE_DIR) or DESKLOOM_SHADOW_PID.
//
//   bench_rdpclient_graphics [seconds per run = 30] [rounds = 3]

#include "bench/BenchStats.h"
#include "BenchSupport.h"
#include "rdpclient/CMsTscAx.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace bench;
using namespace rdpclient;

namespace {

using bench::LoadAverage;

// A socket, closed with its owner.
class Fd
{
public:
    // Owns one descriptor and closes it on destruction; -1 means it owns none.
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // The source is left at -1, so only one of the two objects ever closes the descriptor.
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swapping hands the old descriptor to the moved-from object, which closes it when it is
    // destroyed. In `m_listener = Fd(socket(...))` the temporary receives -1 and closes nothing.
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Passes TCP connections from a loopback port of its own to the server and
// counts the bytes coming back.
class ByteRelay
{
public:
    // The listener is bound to loopback with port zero, so the kernel picks a free port, and
    // getsockname reads it back. If any step fails, m_port stays 0 and no thread starts; main
    // treats Port() == 0 as failure.
    explicit ByteRelay(int serverPort) : m_serverPort(serverPort)
    {
        m_listener = Fd(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener.get(), 8) != 0 ||
            getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        // Started last, once the listener and m_port are set, because Run reads the listener from
        // its own thread.
        m_thread = std::thread([this] { Run(); });
    }
    ~ByteRelay()
    {
        // Run polls with a 100 ms timeout, so it sees the flag within about that time and the join
        // returns. The thread's pairs are closed as Run returns.
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;

    int Port() const { return m_port; }
    // Returns the bytes counted since the last call and resets the count. main calls it once
    // before each run to drop anything left over from the previous one.
    long long TakeBytes() { return m_fromServer.exchange(0); }

private:
    struct Pair
    {
        Fd client, server;
    };

    // The pollfd list is rebuilt on each pass: the listener at index 0, then pair i's client at 1
    // + 2i and its server at 2 + 2i. The later loop relies on this layout.
    void Run()
    {
        std::vector<Pair> pairs;
        char buffer[1 << 16];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener.get(), POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client.get(), POLLIN, 0});
                fds.push_back({p.server.get(), POLLIN, 0});
            }
            // On a timeout or a poll error, the loop goes round again, which is also where m_stop
            // is checked.
            if (poll(fds.data(), fds.size(), 100) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                // Each accepted client gets its own blocking connection to the server port on
                // loopback. If accept or connect fails, both Fds close their sockets as they go
                // out of scope.
                Fd client(accept(m_listener.get(), nullptr, nullptr));
                Fd server(socket(AF_INET, SOCK_STREAM, 0));
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(uint16_t(m_serverPort));
                if (client.get() >= 0 &&
                    connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                    pairs.push_back({std::move(client), std::move(server)});
                }
                // The new pair has no entry in this pass's fds, so the indexes below would no
                // longer match. poll reports readiness again on the next pass, so nothing is lost.
                continue; // the vector of pairs changed
            }
            std::vector<size_t> ended;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const pollfd& fromClient = fds[1 + 2 * i];
                const pollfd& fromServer = fds[2 + 2 * i];
                bool open = true;
                // POLLHUP and POLLERR are included so that a closed or failed socket is still
                // read. The read then returns 0 or an error, and the pair is dropped.
                if (fromClient.revents & (POLLIN | POLLHUP | POLLERR)) {
                    open = Pump(pairs[i].client.get(), pairs[i].server.get(), buffer, sizeof buffer, nullptr);
                }
                if (open && (fromServer.revents & (POLLIN | POLLHUP | POLLERR))) {
                    // Only the server-to-client direction is counted; what the client sends is
                    // passed on without counting.
                    open = Pump(pairs[i].server.get(), pairs[i].client.get(), buffer, sizeof buffer,
                                &m_fromServer);
                }
                // When either side ends, the whole pair is removed, and the Fd destructors close
                // both sockets.
                if (!open) {
                    ended.push_back(i);
                }
            }
            // Erasing from the back keeps the earlier indexes valid; with ended = {1, 3}, pair 3
            // goes first, then pair 1.
            for (auto i = ended.rbegin(); i != ended.rend(); ++i) {
                pairs.erase(pairs.begin() + long(*i));
            }
        }
    }

    // Makes one read of up to size bytes, then writes until all of them are sent; e.g. a read of
    // 5000 bytes may go out as 3000 + 2000. It returns false on end of file, on a read error or on
    // a failed write. Bytes are counted only once fully forwarded.
    static bool Pump(int from, int to, char* buffer, size_t size, std::atomic<long long>* count)
    {
        const ssize_t got = read(from, buffer, size);
        if (got <= 0) {
            return false;
        }
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = write(to, buffer + sent, size_t(got - sent));
            if (n <= 0) {
                return false;
            }
            sent += n;
        }
        if (count) {
            *count += got;
        }
        return true;
    }

    int m_serverPort;
    int m_port = 0;
    Fd m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_fromServer{0};
    std::thread m_thread;
};

// DESKLOOM_SHADOW_PID comes first. Otherwise the pid is read from rdp/shadow.pid in the state
// folder, which defaults to /tmp/deskloom-services-<uid>. A missing or unreadable file gives 0,
// which main rejects.
pid_t ShadowServerPid()
{
    if (const std::string pid = Env("DESKLOOM_SHADOW_PID"); !pid.empty()) {
        return pid_t(std::atoi(pid.c_str()));
    }
    std::string state = Env("DESKLOOM_STATE_DIR");
    if (state.empty()) {
        state = "/tmp/deskloom-services-" + std::to_string(getuid());
    }
    std::ifstream file(state + "/rdp/shadow.pid");
    pid_t pid = 0;
    file >> pid;
    return pid;
}

// Our control, one session for a number of seconds; prints the codecs the
// pipeline carried.
int Client(int argc, char** argv)
{
    // The child role: argv[2] is the GraphicsPath as an int and argv[3] the seconds to run. main
    // enters this role only when argc >= 4.
    QApplication app(argc, argv);
    const auto path = GraphicsPath(std::atoi(argv[2]));
    const int seconds = std::atoi(argv[3]);
    const ShadowServer server = ShadowFromEnv();
    AcceptAll questions;
    CMsTscAx control;
    control.put_Server(QString::fromStdString(server.host));
    control.put_UserName(QString::fromStdString(server.user));
    control.put_DesktopWidth(1280);
    control.put_DesktopHeight(800);
    control.get_AdvancedSettings()->put_ClearTextPassword(QString::fromStdString(server.password));
    control.get_AdvancedSettings()->PutProperty(QStringLiteral("RDPPort"),
                                                QString::fromStdString(server.port));
    control.SetQuestionHandler(&questions);
    control.SetGraphicsPath(path);
    QObject::connect(&control, &CMsTscAx::ControlEvent, [&](int id, const QVariantList&) {
        // Quitting on Disconnected ends app.exec and so the process. This happens both after the
        // timed Disconnect below and if the server drops the session early.
        if (id == RdpDispId::Disconnected) {
            app.quit();
        }
    });
    QWidget* window = control.Window();
    window->resize(1280, 800);
    window->show();
    control.Connect();
    QTimer::singleShot(seconds * 1000, [&] {
        // The parent scans the output file for this "codecs " line. The value is printed in hex.
        std::printf("codecs %x\n", control.PipelineCodecs());
        std::fflush(stdout);
        control.Disconnect();
    });
    return app.exec();
}

// `ours` chooses between running this program in its --client role with `path`, and running
// xfreerdp with `xfreerdpArgs` appended to the common arguments.
struct Contender
{
    std::string name;
    bool ours = false;
    GraphicsPath path = GraphicsPath::Pipeline;
    std::vector<std::string> xfreerdpArgs;
};

struct Figures
{
    // Each vector gets one value per round for its contender; the summary prints their medians.
    std::vector<double> mbPerMinute, clientCpu, serverCpu, peakMb;
};

Usage RunContender(const char* self, const Contender& c, const ShadowServer& server, int port, int seconds,
                   std::string& codecs)
{
    if (c.ours) {
        // The output file is named after this process's pid and is removed once it has been read.
        const std::string out = "/tmp/bench_rdpclient_graphics_" + std::to_string(getpid()) + ".out";
        // The child connects through the relay because the relay's port is passed in
        // DESKLOOM_SHADOW_PORT. Reap waits for it to end by itself after `seconds`.
        const pid_t pid =
            Spawn({self, "--client", std::to_string(int(c.path)), std::to_string(seconds)},
                  {"QT_QPA_PLATFORM=xcb", "DESKLOOM_SHADOW_PORT=" + std::to_string(port)}, out.c_str());
        const Usage usage = Reap({pid});
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            // FreeRDP logs to stdout as well.
            char line[512] = {};
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "codecs ", 7) == 0) {
                    // The last matching line wins. If none is found, `codecs` keeps whatever it
                    // held before, such as an earlier round's value.
                    codecs = line;
                    while (!codecs.empty() && codecs.back() == '\n') {
                        codecs.pop_back();
                    }
                }
            }
            std::fclose(f);
        }
        std::remove(out.c_str());
        return usage;
    }
    // xfreerdp also goes through the relay port, so its bytes are counted the same way. It runs
    // for the given seconds and is then stopped, and Stop returns its usage.
    std::vector<std::string> args{"xfreerdp",          "/v:127.0.0.1:" + std::to_string(port),
                                  "/u:" + server.user, "/p:" + server.password,
                                  "/cert:ignore",      "/size:1280x800",
                                  "-clipboard",        "-grab-keyboard"};
    args.insert(args.end(), c.xfreerdpArgs.begin(), c.xfreerdpArgs.end());
    const pid_t pid = Spawn(args);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return Stop({pid});
}

} // namespace

int main(int argc, char** argv)
{
    // Child roles are dispatched before any checks or setup, since a child needs none of them.
    if (argc >= 2 && std::strcmp(argv[1], "--animate") == 0) {
        return Animate(argc, argv);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--client") == 0) {
        return Client(argc, argv);
    }
    const ShadowServer server = ShadowFromEnv();
    const pid_t shadowPid = ShadowServerPid();
    if (server.port.empty() || Env("DESKLOOM_SHADOW_DISPLAY").empty() || Env("DISPLAY").empty() ||
        shadowPid <= 0 || CpuSeconds(shadowPid) <= 0) {
        std::fprintf(stderr,
                     "needs DISPLAY and the shadow test server (scripts/display, scripts/test-server)\n");
        return 2;
    }
    // Runs are at least 5 s long and there is at least one round, whatever the arguments say.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    // The order matters: the ratios below pair index 0 with 3, 1 with 4 and 2 with 5.
    const std::vector<Contender> contenders = {
        {"ours, pipeline", true, GraphicsPath::Pipeline, {}},
        {"ours, pipeline + AVC420", true, GraphicsPath::PipelineAvc420, {}},
        {"ours, bitmaps", true, GraphicsPath::Bitmaps, {}},
        {"xfreerdp /gfx:rfx", false, {}, {"/gfx:rfx"}},
        {"xfreerdp /gfx:avc420", false, {}, {"/gfx:avc420"}},
        {"xfreerdp /bpp:32", false, {}, {"/bpp:32"}},
    };
    std::vector<Figures> figures(contenders.size());
    std::vector<std::string> codecs(contenders.size());

    ByteRelay relay(std::atoi(server.port.c_str()));
    if (relay.Port() == 0) {
        std::fprintf(stderr, "no relay port\n");
        return 1;
    }
    std::printf("load average before: %s\n", LoadAverage().c_str());
    // A single animation serves every round and is given 2 s to start moving.
    const pid_t animation = StartAnimation(argv[0]);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            // Each round starts with another contender: drifting load hits all alike.
            const size_t k = (i + size_t(r)) % contenders.size();
            relay.TakeBytes();
            const double serverBefore = CpuSeconds(shadowPid);
            const Usage usage =
                RunContender(argv[0], contenders[k], server, relay.Port(), seconds, codecs[k]);
            // The difference covers the whole run, including the client's start and stop.
            const double serverCpu = CpuSeconds(shadowPid) - serverBefore;
            // For example, 15,000,000 bytes in a 30 s run gives 15 MB × 60 / 30 = 30 MB/min.
            const double mb = double(relay.TakeBytes()) / 1e6 * 60.0 / seconds;
            figures[k].mbPerMinute.push_back(mb);
            figures[k].clientCpu.push_back(usage.cpuSeconds);
            figures[k].serverCpu.push_back(serverCpu);
            figures[k].peakMb.push_back(usage.peakMb);
            std::printf("round %d %-26s %8.1f MB/min  client %6.2f CPU s  server %6.2f CPU s  %4.0f MB %s\n",
                        r + 1, contenders[k].name.c_str(), mb, usage.cpuSeconds, serverCpu, usage.peakMb,
                        codecs[k].c_str());
            std::fflush(stdout);
        }
    }
    Stop({animation});

    std::printf("\n%d rounds of %d s, 1280x800, medians (load average after: %s):\n", rounds, seconds,
                LoadAverage().c_str());
    std::printf("| %-26s | %10s | %12s | %12s | %8s |\n", "contender", "MB/min", "client CPU s",
                "server CPU s", "peak MB");
    for (size_t i = 0; i < contenders.size(); ++i) {
        std::printf("| %-26s | %10.1f | %12.2f | %12.2f | %8.0f |\n", contenders[i].name.c_str(),
                    Median(figures[i].mbPerMinute), Median(figures[i].clientCpu),
                    Median(figures[i].serverCpu), Median(figures[i].peakMb));
    }
    // `member` is a pointer to one of the Figures vectors, so one lambda serves every measure. The
    // result is 0 when the denominator's median is not positive.
    const auto ratio = [&](size_t a, size_t b, auto member) {
        const double below = Median(figures[b].*member);
        return below > 0 ? Median(figures[a].*member) / below : 0.0;
    };
    std::printf("\nratios (bytes, client CPU):\n");
    std::printf("  ours pipeline / xfreerdp /gfx:rfx         : %.2f, %.2f\n",
                ratio(0, 3, &Figures::mbPerMinute), ratio(0, 3, &Figures::clientCpu));
    std::printf("  ours pipeline+AVC420 / xfreerdp /gfx:avc420: %.2f, %.2f\n",
                ratio(1, 4, &Figures::mbPerMinute), ratio(1, 4, &Figures::clientCpu));
    std::printf("  ours bitmaps / xfreerdp /bpp:32           : %.2f, %.2f\n",
                ratio(2, 5, &Figures::mbPerMinute), ratio(2, 5, &Figures::clientCpu));
    std::printf("  ours bitmaps / ours pipeline (bytes)      : %.2f\n", ratio(2, 0, &Figures::mbPerMinute));
    std::printf("  ours bitmaps / ours pipeline+AVC420       : %.2f\n", ratio(2, 1, &Figures::mbPerMinute));
    return 0;
}
