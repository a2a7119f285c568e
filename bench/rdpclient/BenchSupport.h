#pragma once

// What the remote-desktop benchmarks share: the shadow test server's
// variables, child processes, medians, a moving picture for the server's
// display and a look at the pixels of the local display.

#include "rdpclient/IRdpQuestionHandler.h"

#include <QColor>
#include <QRect>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

std::string Env(const char* name);

// The shadow server's address and account from scripts/test-server.
struct ShadowServer
{
    std::string host, port, user, password;
    QColor background;
};
ShadowServer ShadowFromEnv();

// xfreerdp's command line against the shadow server, as the benchmarks run it.
std::vector<std::string> XfreerdpCommand(const ShadowServer& server);

// Starts a program; its stdout goes to `out` (or stays), stderr to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const char* out = nullptr);

struct Usage
{
    double cpuSeconds = 0;
    double peakMb = 0; // largest single process
};
// Waits for the processes to end.
Usage Reap(const std::vector<pid_t>& pids);
// Ends the processes (SIGTERM) and waits for them.
Usage Stop(const std::vector<pid_t>& pids);

double Median(std::vector<double> values);

// A window covering the display that never stops moving (its own process:
// `program --animate` on the shadow server's display).
int Animate(int argc, char** argv);
pid_t StartAnimation(const char* self);

// Our client as its own process: `program --sessions N` opens N controls,
// each in a tab of one window of 1280 x 800 (as the program shows them),
// and connects them at once to the shadow server; runs until killed. With `--on-input` it starts up, prints
// "ready" and opens the sessions when a line arrives on stdin: what the user's double-click does in the
// running program. The server is the one of the DESKLOOM_SHADOW_* variables: the child's own
// environment may point it at another. `--audio M` sets the controls' AudioRedirectionMode (0 plays
// the sound here, 1 leaves it on the server, 2 turns it off); left out, the control's default.
int SessionClient(int argc, char** argv);
std::vector<std::string> SessionClientCommand(const char* self, int sessions, bool onInput = false,
                                              int audioMode = -1);
// `program --sessions N --cycles C`: the N sessions connect, show the desktop
// for 1.5 s and end, C times over (all in the one process), then connect for
// good; prints "final" as that last connection starts.
std::vector<std::string> CyclingSessionClientCommand(const char* self, int sessions, int cycles);

// The benchmark started as one of the processes above (`--animate`,
// `--sessions N`): that role's exit code; nothing for the benchmark itself.
std::optional<int> RunChildRole(int argc, char** argv);

// A started program with pipes to its stdin and from its stdout.
struct Child
{
    pid_t pid = -1;
    int input = -1;  // write end
    int output = -1; // read end
};
Child SpawnPiped(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Reads a line from the child's stdout; empty on time-out or end.
std::string ReadLine(const Child& child, int timeoutMs);
// CPU seconds (user and system) a running process has used so far.
double CpuSeconds(pid_t pid);
// Asks every `poll` until the condition holds; false once `limit` passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(2));
void WriteLine(const Child& child, const std::string& line);
Usage Stop(Child& child);

// Accepts every certificate once.
class AcceptAll : public rdpclient::IRdpQuestionHandler
{
public:
    rdpclient::CertificateAnswer AskCertificate(const rdpclient::CertificateQuestion&) override
    {
        return rdpclient::CertificateAnswer::AcceptOnce;
    }
};

// Reads pixels of the local X display (DISPLAY) the way a person sees them:
// the root window's image, whatever window shows there.
class ScreenProbe
{
public:
    ScreenProbe();
    ~ScreenProbe();
    ScreenProbe(const ScreenProbe&) = delete;
    ScreenProbe& operator=(const ScreenProbe&) = delete;

    bool Open() const;
    // Whether most of a grid of points inside `area` shows the colour.
    bool Shows(const QRect& area, const QColor& colour) const;

private:
    struct Display;
    std::unique_ptr<Display> m_display;
};

// Whether the shadow server and the display are there to measure against,
// with the screen opened; says what is missing otherwise.
bool ReadyToMeasure(const ShadowServer& server, ScreenProbe& screen);

} // namespace bench
