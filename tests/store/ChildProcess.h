#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace storetest {

// A helper process with pipes to its standard input and output. The
// destructor closes its input, kills it if it still runs and reaps it.
class ChildProcess
{
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Next line of output without its line feed; false at the end.
    bool ReadLine(std::string& line);
    void CloseInput();
    void Kill(int signal);
    // Exit status as waitpid reports it.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    bool m_reaped = false;
    int m_status = 0;
};

} // namespace storetest
