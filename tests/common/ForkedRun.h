#pragma once

#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked copy of the test and gives its result (0..255), or
// nothing when it did not end in time (it is killed then) or died. For code
// that may block or run away, so that the test itself never hangs.
inline std::optional<int> RunInChild(const std::function<int()>& body, int timeoutMs)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    pid_t done = 0;
    const bool ended =
        QTest::qWaitFor([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, timeoutMs);
    if (!ended || done != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}
