#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace epool {

// One background thread fed by a bounded lock-free ring of 256 jobs. Any
// thread may post; the worker runs jobs one at a time in queue order, each
// followed by its completion. Posting never blocks: when the ring is full or
// the worker is not running, the completion runs at once on the poster.
class c_epool
{
public:
    using Job = std::function<std::int32_t(std::uint16_t tag, void* parameter)>;
    using Completion = std::function<void(std::uint16_t tag, void* parameter)>;

    static constexpr std::uint64_t kSlotCount = 256;

    c_epool();
    // Destroys queued jobs without running them. Owners call Stop first.
    ~c_epool();
    c_epool(const c_epool&) = delete;
    c_epool& operator=(const c_epool&) = delete;

    // Starts the worker thread when there is none.
    bool Start();
    // Queues a job; false (with the completion already called with 0 and
    // null on this thread) when the ring is full or the worker is not running.
    bool Post(Job job, Completion completion);
    // Ends the worker. Waits for it while dispatching this thread's events,
    // so a job that waits on the UI thread can finish. Queued jobs never run.
    void Stop();

    bool IsRunning() const;
    // Jobs posted and not yet taken by the worker; a job whose post is still
    // filling its slot already counts.
    std::int64_t QueuedCount() const;

private:
    struct State;
    static void ThreadMain(State* state);
    static void Drain(State& state);

    std::unique_ptr<State> m_state;
};

} // namespace epool
