#pragma once

#include <string>

// Diagnostic trace lines for an attached debugger only; there is no log file.
// The line reads "TRACE:'hh:mm:ss.mmm' <message> FUN:<function>, LINE:<line>".
void TraceLine(const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define TRACE(...) TraceLine(__FILE__, __func__, __LINE__, __VA_ARGS__)

namespace shell {

// The composed trace line (without the line break); exposed for tests.
// Message and line are each cut to 4085 characters.
std::string FormatTraceLine(int hour, int minute, int second, int millisecond, const char* message,
                            const char* function, int line);

} // namespace shell
