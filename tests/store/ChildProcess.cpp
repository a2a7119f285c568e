/*
 * Starts a helper program with its stdin and stdout connected to pipes, reads its output line by
 * line, and stops and reaps it. If a pipe cannot be made, the object stays unstarted with pid -1.
 * Kill and Wait act only on a started process that has not been reaped yet, so Wait can be called
 * again and returns the saved status.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace storetest {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments)
{
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program. The copies dup2 makes on stdin
    // and stdout do not carry that flag, so only they survive execv.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // The pointers point into arguments, which outlives the execv call.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // If execv fails, the child exits with 127 at once instead of running on in the test's
        // code.
        _exit(127);
    }
    // The parent closes the child's ends so that a read sees end of file once the child exits, and
    // the child sees end of input after CloseInput.
    close(toChild[0]);
    close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
}

ChildProcess::~ChildProcess()
{
    // Input is closed before the kill so that a child waiting on stdin is not left blocked.
    CloseInput();
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_output >= 0)
        close(m_output);
}

bool ChildProcess::ReadLine(std::string& line)
{
    for (;;) {
        const auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        // Whole lines are taken from the buffer before more is read. A closed output counts as end
        // of file, and a final fragment with no line feed is never returned.
        const ssize_t got = m_output >= 0 ? read(m_output, chunk, sizeof(chunk)) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

void ChildProcess::CloseInput()
{
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
}

void ChildProcess::Kill(int signal)
{
    if (m_pid > 0 && !m_reaped)
        kill(m_pid, signal);
}

int ChildProcess::Wait()
{
    if (m_pid > 0 && !m_reaped) {
        // waitpid is retried when a signal interrupts it, so the child is reaped exactly once.
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    return m_status;
}

} // namespace storetest
