/*
 * Writes printf-style trace lines with a wall-clock timestamp, the function and the line to
 * stderr, but only while a debugger is attached.
 */
#include "shell/Trace.h"

#include "platform/Debugger.h"

#include <QTime>

#include <cstdarg>
#include <cstdio>

namespace shell {
namespace {
constexpr int kTraceBuffer = 4086; // characters, including the terminator
}

std::string FormatTraceLine(int hour, int minute, int second, int millisecond, const char* message,
                            const char* function, int line)
{
    char buffer[kTraceBuffer];
    std::snprintf(buffer, sizeof buffer, "TRACE:'%02d:%02d:%02d.%03d' %s FUN:%s, LINE:%d", hour, minute,
                  second, millisecond, message, function, line);
    return buffer;
}

} // namespace shell

void TraceLine(const char* /*file*/, const char* function, int line, const char* format, ...)
{
    // The check comes first, so without a debugger the arguments are never formatted.
    if (!platform::IsDebuggerAttached())
        return;
    char message[shell::kTraceBuffer];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 4085 characters plus the terminator, and FormatTraceLine cuts the
    // whole line the same way.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    QTime now = QTime::currentTime();
    std::string text =
        shell::FormatTraceLine(now.hour(), now.minute(), now.second(), now.msec(), message, function, line);
    text += '\n';
    std::fputs(text.c_str(), stderr);
}
