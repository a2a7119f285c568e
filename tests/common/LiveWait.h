#pragma once

// Waiting in tests against live servers.

#include <QTest>

#include <functional>

namespace testcommon {

// Pumps the event loop until the condition holds; the limit only keeps a
// broken build from hanging the suite.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 20000)
{
    return QTest::qWaitFor(condition, limitMs);
}

// The limit for what a server starts for the user's session: xrdp starts
// Xorg, the window manager and its channel server for a user's first
// session, which on a fresh and busy machine takes tens of seconds.
constexpr int kSessionStartLimitMs = 180000;

} // namespace testcommon
