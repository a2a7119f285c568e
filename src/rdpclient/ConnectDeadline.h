#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rdpclient {

// Runs an action once when a connection attempt takes longer than its
// budget. The clock can be held while the user is asked something (a person
// reading a fingerprint is not a slow server) and runs again with the whole
// budget afterwards. Once Cancel() has returned, the action has either run
// or never will.
class ConnectDeadline
{
public:
    // held: the clock starts held, as after Hold() (it runs from Restart()).
    ConnectDeadline(std::chrono::milliseconds budget, std::function<void()> expired, bool held = false);
    ~ConnectDeadline(); // cancels
    ConnectDeadline(const ConnectDeadline&) = delete;
    ConnectDeadline& operator=(const ConnectDeadline&) = delete;

    void Hold();
    void Restart();
    void Cancel();

private:
    void Run();

    const std::chrono::milliseconds m_budget;
    const std::function<void()> m_expired;
    std::mutex m_mutex; // everything below
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_due;
    bool m_held = false;
    bool m_cancelled = false;
    std::thread m_thread;
};

} // namespace rdpclient
