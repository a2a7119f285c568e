#include "app/DisplayCheck.h"

#include <QByteArray>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {

namespace {

const char kHint[] =
    "Deskloom needs a graphical display, and none could be reached (DISPLAY=%1). "
    "Start it from a desktop session, or under a virtual display: xvfb-run -a <path>/deskloom";

// Connects to a local X server socket ("/tmp/.X11-unix/X<n>", abstract first,
// as the X libraries do). Only a local display number can be checked here.
bool LocalXServerReachable(int number)
{
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
    for (bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + offset, path.constData(), static_cast<size_t>(path.size()));
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (ok)
            return true;
    }
    return false;
}

} // namespace

QString DisplayProblem()
{
    // An explicit platform (offscreen, wayland, ...) is the user's choice.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QString::fromLatin1(kHint).arg(QStringLiteral("not set"));
    // ":N" or ":N.S" is a local server we can probe; anything else is left to Qt.
    if (!display.startsWith(':'))
        return {};
    QByteArray number = display.mid(1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || LocalXServerReachable(n))
        return {};
    return QString::fromLatin1(kHint).arg(QString::fromLocal8Bit(display));
}

} // namespace app
