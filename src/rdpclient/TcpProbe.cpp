/*
 * Checks whether a host and port accept TCP by trying each resolved address in turn with a
 * non-blocking connect, polled in short slices so the abort flag is seen while waiting. One
 * deadline covers all addresses, and Socket's destructor closes each socket on every path out. The
 * first address that connects gives Reachable; a passed deadline gives TimedOut; addresses that
 * all fail otherwise give Refused.
 */
#include "rdpclient/TcpProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace rdpclient {

namespace {

struct AddrInfoDeleter
{
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The longest a set abort flag can go unnoticed while a connect is pending.
constexpr int kSliceMs = 50;

} // namespace

TcpProbeResult ProbeTcp(const QString& host, int port, int timeoutMs, const std::atomic<bool>& abort)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    const QByteArray name = host.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(name.constData(), service.constData(), &hints, &raw) != 0 || !raw) {
        return TcpProbeResult::NameNotFound;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

    // Shared by all addresses: time spent on the first shortens the wait on the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (socket.Fd() < 0) {
            continue;
        }
        if (::connect(socket.Fd(), a->ai_addr, a->ai_addrlen) == 0) {
            return TcpProbeResult::Reachable;
        }
        // Any other failure, such as an immediate refusal or no route, moves on to the next
        // address.
        if (errno != EINPROGRESS) {
            continue;
        }
        for (;;) {
            if (abort) {
                return TcpProbeResult::Aborted;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            pollfd p{socket.Fd(), POLLOUT, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready > 0) {
                int error = 0;
                socklen_t length = sizeof(error);
                // A failed connect also polls writable, so SO_ERROR decides whether it really
                // connected.
                if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    return TcpProbeResult::Reachable;
                }
                break;
            }
        }
        if (timedOut) {
            break;
        }
    }
    return timedOut ? TcpProbeResult::TimedOut : TcpProbeResult::Refused;
}

} // namespace rdpclient
