#pragma once

// Waiting in tests: always on a condition, never for a fixed time. The
// limits only keep a broken build from hanging the suite.

#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace testcommon {

// Runs the event loop until the condition holds (what queued calls, timers
// and sockets need); false when it still does not after the limit.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 20000)
{
    return QTest::qWaitFor(condition, limitMs);
}

// The limit for a wait on other threads (generous: sanitizer builds on a
// loaded machine).
constexpr int kThreadLimitMs = 60000;

// Polls until the condition holds without running any events: for a thread
// that must not run them (a job on a worker thread holding it busy) and for
// state only other threads change. False when it still does not after the
// limit.
template <class Condition> bool SpinUntil(Condition condition, int limitMs = kThreadLimitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Until another thread sets the flag.
inline bool SpinUntil(const std::atomic<bool>& flag, int limitMs = kThreadLimitMs)
{
    return SpinUntil([&flag] { return flag.load(); }, limitMs);
}

// The limit for what a server starts for the user's session: xrdp starts
// Xorg, the window manager and its channel server for a user's first
// session, which on a fresh and busy machine takes tens of seconds.
constexpr int kSessionStartLimitMs = 180000;

} // namespace testcommon
