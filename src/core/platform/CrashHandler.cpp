#include "platform/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

// SIGTRAP: GLib raises it for its fatal errors.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

std::atomic<bool> g_handling{false};
long g_utcOffsetSeconds = 0; // local time zone, taken when installing
char g_altStack[64 * 1024];  // lets a stack overflow still be reported
char g_dataFolder[960];      // taken when installing; leaves room in a Text for the file name

// A fixed buffer that only appends; nothing here allocates.
struct Text
{
    char data[1024];
    size_t size = 0;

    void Add(const char* s)
    {
        while (*s && size + 1 < sizeof data)
            data[size++] = *s++;
        data[size] = '\0';
    }
    void AddDecimal(unsigned long long v, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i)
            Add("0");
        while (n > 0 && size + 1 < sizeof data)
            data[size++] = digits[--n];
        data[size] = '\0';
    }
    void AddSigned(long long v)
    {
        if (v < 0) {
            Add("-");
            AddDecimal(0ULL - static_cast<unsigned long long>(v));
        } else {
            AddDecimal(static_cast<unsigned long long>(v));
        }
    }
    void AddHex(std::uintptr_t v)
    {
        Add("0x");
        char digits[2 * sizeof v];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        while (n > 0 && size + 1 < sizeof data)
            data[size++] = digits[--n];
        data[size] = '\0';
    }
};

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteText(int fd, const Text& text)
{
    WriteAll(fd, text.data, text.size);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGSYS:
        return "SIGSYS";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "?";
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int OpenDumpFile()
{
    Text name;
    if (g_dataFolder[0] != '\0') {
        name.Add(g_dataFolder);
    } else {
        char path[4096];
        long len = syscall(SYS_getcwd, path, sizeof path - 64);
        if (len <= 0)
            return -1;
        name.Add(path);
        name.Add("/dkdata");
    }
    // The report holds memory addresses and module paths: for the user only.
    mkdir(name.data, 0700);
    name.Add("/dump");
    mkdir(name.data, 0700);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    name.Add("/dump-");
    name.AddDecimal(static_cast<unsigned>(day), 2);
    name.AddDecimal(static_cast<unsigned>(month), 2);
    name.AddDecimal(static_cast<unsigned>(year), 4);
    name.Add("_");
    name.AddDecimal(static_cast<unsigned long long>(secs / 3600), 2);
    name.AddDecimal(static_cast<unsigned long long>(secs / 60 % 60), 2);
    name.AddDecimal(static_cast<unsigned long long>(secs % 60), 2);
    name.AddDecimal(static_cast<unsigned long long>(now.tv_nsec / 1000000), 4);
    name.Add(".dmp");
    return open(name.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void CopyFileTo(const char* from, int fd)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0)
        WriteAll(fd, buffer, static_cast<size_t>(n));
    close(in);
}

void WriteReport(int sig, const siginfo_t* info)
{
    int fd = OpenDumpFile();
    if (fd < 0)
        return;
    Text head;
    head.Add("Deskloom crash report\nsignal: ");
    head.AddSigned(sig);
    head.Add(" (");
    head.Add(SignalName(sig));
    head.Add(")\ncode: ");
    head.AddSigned(info ? info->si_code : 0);
    head.Add("\nfault address: ");
    head.AddHex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
    head.Add("\nprocess: ");
    head.AddSigned(getpid());
    head.Add("\nthread: ");
    head.AddSigned(syscall(SYS_gettid));
    head.Add("\n\nbacktrace:\n");
    WriteText(fd, head);

    void* frames[128];
    int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);

    Text modules;
    modules.Add("\nloaded modules:\n");
    WriteText(fd, modules);
    CopyFileTo("/proc/self/maps", fd);
    close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    // Only the first fatal signal writes a report; a fault inside the handler
    // or on a second thread just ends the process.
    if (!g_handling.exchange(true))
        WriteReport(sig, info);

    struct sigaction dfl
    {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A fault re-executes its instruction with the default action on return;
    // a raised signal (abort) is raised again and delivered on return. A
    // breakpoint instruction has already run, so its trap is raised again too.
    if (info == nullptr || info->si_code <= 0 || sig == SIGTRAP)
        raise(sig);
}

} // namespace

std::string DumpFileName(int day, int month, int year, int hour, int minute, int second, int millisecond)
{
    Text name;
    name.Add("dump-");
    name.AddDecimal(static_cast<unsigned>(day), 2);
    name.AddDecimal(static_cast<unsigned>(month), 2);
    name.AddDecimal(static_cast<unsigned>(year), 4);
    name.Add("_");
    name.AddDecimal(static_cast<unsigned>(hour), 2);
    name.AddDecimal(static_cast<unsigned>(minute), 2);
    name.AddDecimal(static_cast<unsigned>(second), 2);
    name.AddDecimal(static_cast<unsigned>(millisecond), 4);
    name.Add(".dmp");
    return name.data;
}

void InstallCrashHandler(const std::string& dataFolder)
{
    // A path too long for the buffer falls back to the current folder rather
    // than being cut short into the name of another folder.
    const bool fits = dataFolder.size() < sizeof g_dataFolder;
    std::memcpy(g_dataFolder, fits ? dataFolder.c_str() : "", fits ? dataFolder.size() + 1 : 1);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warmUp[4];
    backtrace(warmUp, 4);

    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof g_altStack;
    sigaltstack(&alt, nullptr);

    struct sigaction action
    {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
}

} // namespace platform
