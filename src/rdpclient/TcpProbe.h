#pragma once

#include <QString>

#include <atomic>

namespace rdpclient {

enum class TcpProbeResult
{
    Reachable,
    NameNotFound,
    Refused, // or unreachable
    TimedOut,
    Aborted,
};

// Resolves the host and opens (and closes at once) one TCP connection to
// it. FreeRDP 2 reports a refused connection as a transport failure, the
// same as a socket the server closes later; this tells the two apart before
// the real connection starts. Blocking: runs on the session thread. The
// abort flag is polled while connecting (not during the name lookup).
TcpProbeResult ProbeTcp(const QString& host, int port, int timeoutMs, const std::atomic<bool>& abort);

} // namespace rdpclient
