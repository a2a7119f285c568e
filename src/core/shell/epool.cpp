#include "shell/epool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

namespace epool {
namespace {

constexpr std::size_t kCacheLine = 64;

// How often the worker looks at the ring before it announces that it will
// sleep. Long enough to catch the next post of a burst, short enough not to
// hold a core that a producer needs.
constexpr int kSpinsBeforeSleep = 64;

// A slot starts on a cache line of its own, so the producer filling slot i
// and the worker emptying slot i - 1 never write the same line.
struct alignas(kCacheLine) Slot
{
    std::atomic<std::uint64_t> sequence{0};
    std::uint16_t tag = 0;
    void* parameter = nullptr;
    c_epool::Job job;
    c_epool::Completion completion;
};
static_assert(sizeof(Slot) % kCacheLine == 0);

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

struct c_epool::State
{
    // Read by every post, written only around Start and Stop.
    std::thread thread;
    std::atomic<bool> hasThread{false};
    std::atomic<bool> running{false};
    std::atomic<bool> threadDone{false};
    std::atomic<QAbstractEventDispatcher*> stopWaiter{nullptr};
    std::unique_ptr<Slot[]> ring;
    const std::uint64_t mask = kSlotCount - 1;

    // Producers write the first line, the worker the second; the third is
    // written only when the worker goes to sleep or is woken.
    alignas(kCacheLine) std::atomic<std::uint64_t> enqueuePos{0};
    alignas(kCacheLine) std::atomic<std::uint64_t> dequeuePos{0};
    // 1 while the worker sleeps or is about to. A futex word (atomic wait):
    // a wake-up costs a system call only when the worker really sleeps, and
    // neither side takes a lock, which a condition variable would need.
    alignas(kCacheLine) std::atomic<std::uint32_t> sleeping{0};
    alignas(kCacheLine) char padding[kCacheLine] = {};

    // The slot at the dequeue position holds a published job.
    bool HasJob(std::uint64_t pos) const
    {
        return ring[pos & mask].sequence.load(std::memory_order_acquire) == pos + 1;
    }

    void Wake()
    {
        if (sleeping.exchange(0, std::memory_order_acq_rel) != 0)
            sleeping.notify_one();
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
    if (!s.hasThread.load()) {
        s.sleeping.store(0);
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
            // seq_cst: the worker's last look before sleeping reads this
            // position, and the look at `sleeping` below must come after it.
            if (s.enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_seq_cst,
                                                   std::memory_order_relaxed))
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
    slot->sequence.store(pos + 1, std::memory_order_release);

    // Either the worker's re-check after announcing sleep sees the position
    // claimed above, or this load sees the announcement (both are seq_cst).
    // While it is awake, producers only read the word: no shared write.
    if (s.sleeping.load(std::memory_order_seq_cst) != 0)
        s.Wake();
    return true;
}

void c_epool::Drain(State& s)
{
    // The only consumer: the dequeue position is ours, no compare-and-swap.
    std::uint64_t pos = s.dequeuePos.load(std::memory_order_relaxed);
    while (s.HasJob(pos)) {
        // A published job is never taken once Stop has begun; it stays in the
        // ring and is destroyed with it.
        if (!s.running.load(std::memory_order_acquire))
            return;
        Slot& slot = s.ring[pos & s.mask];
        const std::uint16_t tag = slot.tag;
        void* parameter = slot.parameter;
        Job job = std::move(slot.job);
        Completion completion = std::move(slot.completion);
        slot.job = nullptr;
        slot.completion = nullptr;
        slot.sequence.store(pos + s.mask + 1, std::memory_order_release);
        s.dequeuePos.store(++pos, std::memory_order_release);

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
        Drain(s);
        const std::uint64_t pos = s.dequeuePos.load(std::memory_order_relaxed);
        // A burst of posts usually continues: look again for a moment before
        // paying for a sleep and a wake-up.
        bool ready = false;
        for (int spin = 0; spin < kSpinsBeforeSleep && !ready; ++spin) {
            CpuRelax();
            ready = s.HasJob(pos) || !s.running.load(std::memory_order_relaxed);
        }
        if (ready)
            continue;

        // Announce the sleep, then look once more: a producer that claimed a
        // slot before the announcement may not wake us.
        s.sleeping.store(1, std::memory_order_seq_cst);
        if (s.enqueuePos.load(std::memory_order_seq_cst) != pos ||
            !s.running.load(std::memory_order_seq_cst)) {
            s.sleeping.store(0, std::memory_order_relaxed);
            // A claimed slot may still be being filled by a producer that lost
            // its core; let it run instead of spinning against it.
            if (!s.HasJob(pos))
                std::this_thread::yield();
            continue;
        }
        s.sleeping.wait(1, std::memory_order_acquire);
    }
    s.threadDone.store(true);
    if (QAbstractEventDispatcher* waiter = s.stopWaiter.load())
        waiter->wakeUp();
}

void c_epool::Stop()
{
    State& s = *m_state;
    s.running.store(false);
    // Unconditional: a worker that announced its sleep after this store
    // re-checks running and sees it cleared; one already asleep is woken.
    s.sleeping.store(0);
    s.sleeping.notify_one();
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
}

bool c_epool::IsRunning() const
{
    return m_state->hasThread.load() && m_state->running.load();
}

std::int64_t c_epool::QueuedCount() const
{
    // Dequeue first: the enqueue position read after it is never smaller.
    const std::uint64_t dequeued = m_state->dequeuePos.load(std::memory_order_acquire);
    const std::uint64_t enqueued = m_state->enqueuePos.load(std::memory_order_acquire);
    return static_cast<std::int64_t>(enqueued - dequeued);
}

} // namespace epool
