// Child process for the crash-handler test: installs the handler (for the
// data folder of the second argument, if any) and dies in the way named by
// its first argument.
#include "platform/CrashHandler.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>

namespace {

// A real access fault: a write to a page without access rights.
[[gnu::noinline]] void WriteThroughNull()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

[[gnu::noinline]] void Throw()
{
    throw std::runtime_error("unhandled");
}

[[gnu::noinline]] void ThrowThroughNoexcept() noexcept
{
    Throw();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    platform::InstallCrashHandler(argc == 3 ? argv[2] : "");
    const char* mode = argv[1];
    if (!std::strcmp(mode, "segv"))
        WriteThroughNull();
    else if (!std::strcmp(mode, "segv-thread"))
        std::thread(WriteThroughNull).join();
    else if (!std::strcmp(mode, "abort"))
        std::abort();
    else if (!std::strcmp(mode, "terminate"))
        ThrowThroughNoexcept();
    else if (!std::strcmp(mode, "trap"))
        __builtin_trap();
    else if (!std::strcmp(mode, "fpe"))
        std::raise(SIGFPE);
    else if (!std::strcmp(mode, "bus"))
        std::raise(SIGBUS);
    else if (!std::strcmp(mode, "sigtrap"))
        std::raise(SIGTRAP);
#if defined(__x86_64__) || defined(__i386__)
    else if (!std::strcmp(mode, "int3"))
        __asm__ volatile("int3"); // what GLib's breakpoint on a fatal error does here
#endif
    return 3;
}
