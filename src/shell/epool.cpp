#include "shell/epool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <new>
#include <thread>

namespace epool {
namespace {

constexpr std::size_t kCacheLine = 64;

// The stop and work events of the wait, as bits of one futex-backed word.
constexpr std::uint32_t kStopEvent = 1u << 0;
constexpr std::uint32_t kWorkEvent = 1u << 1;
constexpr int kSpinsBeforeSleep = 4000;

struct Slot
{
    std::atomic<std::uint64_t> sequence{0};
    std::uint16_t tag = 0;
    void* parameter = nullptr;
    c_epool::Job job;
    c_epool::Completion completion;
};

} // namespace

struct c_epool::State
{
    std::thread thread;
    std::atomic<bool> hasThread{false};
    std::atomic<std::uint32_t> events{0};
    std::atomic<bool> eventsCreated{false};
    std::atomic<bool> running{false};
    std::atomic<bool> threadDone{false};
    std::atomic<QAbstractEventDispatcher*> stopWaiter{nullptr};
    std::unique_ptr<Slot[]> ring;
    const std::uint64_t mask = kSlotCount - 1;

    // Producers and the consumer each touch their own cache line.
    alignas(kCacheLine) std::atomic<std::uint64_t> enqueuePos{0};
    alignas(kCacheLine) std::atomic<std::uint64_t> dequeuePos{0};
    alignas(kCacheLine) std::atomic<std::int64_t> queued{0};
    alignas(kCacheLine) char padding[kCacheLine] = {};

    // Like SetEvent on a manual-reset event: setting one that is already set
    // wakes nobody, so a burst of posts costs the consumer one wake-up. It
    // must stay a read-modify-write: the consumer clears the bit with one
    // before it looks at the ring, and only the order of the two on this one
    // word guarantees that a job published before the set is seen.
    void Signal(std::uint32_t event)
    {
        if ((events.fetch_or(event, std::memory_order_acq_rel) & event) == 0)
            events.notify_one();
    }
};

c_epool::c_epool() : m_state(std::make_unique<State>())
{
    m_state->ring = std::make_unique<Slot[]>(kSlotCount);
    for (std::uint64_t i = 0; i < kSlotCount; ++i)
        m_state->ring[i].sequence.store(i, std::memory_order_relaxed);
}

c_epool::~c_epool() = default;

bool c_epool::Start()
{
    State& s = *m_state;
    s.events.store(0);
    s.eventsCreated.store(true);
    if (!s.hasThread.load()) {
        s.running.store(true);
        s.threadDone.store(false);
        s.thread = std::thread(&c_epool::ThreadMain, m_state.get());
        s.hasThread.store(true);
    }
    return true;
}

bool c_epool::Post(Job job, Completion completion)
{
    State& s = *m_state;
    auto refuse = [&completion] {
        if (completion)
            completion(0, nullptr);
        return false;
    };
    if (!s.hasThread.load(std::memory_order_acquire) || !s.running.load(std::memory_order_acquire))
        return refuse();

    std::uint64_t pos = s.enqueuePos.load(std::memory_order_relaxed);
    Slot* slot = nullptr;
    for (;;) {
        slot = &s.ring[pos & s.mask];
        const std::uint64_t seq = slot->sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::int64_t>(seq - pos);
        if (diff == 0) {
            if (s.enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            return refuse(); // full
        } else {
            pos = s.enqueuePos.load(std::memory_order_relaxed);
        }
    }
    slot->tag = 0;
    slot->parameter = nullptr;
    slot->job = std::move(job);
    slot->completion = std::move(completion);
    s.queued.fetch_add(1, std::memory_order_relaxed);
    slot->sequence.store(pos + 1, std::memory_order_release);
    s.Signal(kWorkEvent);
    return true;
}

void c_epool::Drain(State& s)
{
    for (;;) {
        std::uint64_t pos = s.dequeuePos.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &s.ring[pos & s.mask];
            const std::uint64_t seq = slot->sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::int64_t>(seq - (pos + 1));
            if (diff == 0) {
                if (s.dequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                return; // empty
            } else {
                pos = s.dequeuePos.load(std::memory_order_relaxed);
            }
        }
        const std::uint16_t tag = slot->tag;
        void* parameter = slot->parameter;
        Job job = std::move(slot->job);
        Completion completion = std::move(slot->completion);
        slot->job = nullptr;
        slot->completion = nullptr;
        s.queued.fetch_sub(1, std::memory_order_relaxed);
        slot->sequence.store(pos + s.mask + 1, std::memory_order_release);

        if (!s.running.load(std::memory_order_acquire))
            return; // stopping: the job just taken is dropped
        if (job)
            job(tag, parameter);
        if (completion)
            completion(tag, parameter);
    }
}

void c_epool::ThreadMain(State* state)
{
    // The owner calls Stop before destroying the pool, so the state outlives
    // this thread.
    State& s = *state;
    while (s.running.load(std::memory_order_acquire)) {
        // A burst of posts usually continues: look again for a moment
        // before going to sleep, which costs a wake-up per round.
        for (int spin = 0; spin < kSpinsBeforeSleep && s.events.load(std::memory_order_acquire) == 0; ++spin)
            __builtin_ia32_pause();
        s.events.wait(0, std::memory_order_acquire);
        const std::uint32_t fired = s.events.load(std::memory_order_acquire);
        if (fired & kStopEvent) {
            s.events.fetch_and(~kStopEvent);
            break;
        }
        if (fired & kWorkEvent) {
            // Reset first: a job posted while draining sets it again.
            s.events.fetch_and(~kWorkEvent);
            Drain(s);
        }
    }
    s.threadDone.store(true);
    if (QAbstractEventDispatcher* waiter = s.stopWaiter.load())
        waiter->wakeUp();
}

void c_epool::Stop()
{
    State& s = *m_state;
    s.running.store(false);
    s.Signal(kStopEvent);
    if (s.hasThread.load()) {
        QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
        if (dispatcher && QCoreApplication::instance()) {
            s.stopWaiter.store(dispatcher);
            while (!s.threadDone.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            s.stopWaiter.store(nullptr);
        }
        s.thread.join();
        s.hasThread.store(false);
    }
    s.eventsCreated.store(false);
    s.events.store(0);
}

bool c_epool::IsRunning() const
{
    return m_state->hasThread.load() && m_state->running.load();
}

std::int64_t c_epool::QueuedCount() const
{
    return m_state->queued.load();
}

} // namespace epool
