// Post-to-run throughput of the worker's lock-free ring against a plain
// mutex + condition-variable queue, with one and two producer threads.
// Each producer posts a batch and waits until its jobs have run; batches of
// both producers together never exceed the ring, so no post is refused.
#include "shell/epool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kBatch = 128;

// The baseline: one consumer thread draining a locked deque.
class MutexQueue
{
public:
    MutexQueue() : m_thread([this] { Run(); }) {}
    ~MutexQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

std::unique_ptr<epool::c_epool> g_ring;
std::unique_ptr<MutexQueue> g_queue;

void WaitForBatch(const std::atomic<int>& done)
{
    while (done.load(std::memory_order_acquire) < kBatch)
        std::this_thread::yield();
}

void BM_Ring(benchmark::State& state)
{
    std::atomic<int> done{0};
    for (auto _ : state) {
        done.store(0, std::memory_order_relaxed);
        for (int i = 0; i < kBatch; ++i) {
            if (!g_ring->Post(
                    [&done](std::uint16_t, void*) {
                        done.fetch_add(1, std::memory_order_release);
                        return 0;
                    },
                    nullptr))
                state.SkipWithError("post refused");
        }
        WaitForBatch(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MutexQueue(benchmark::State& state)
{
    std::atomic<int> done{0};
    for (auto _ : state) {
        done.store(0, std::memory_order_relaxed);
        for (int i = 0; i < kBatch; ++i)
            g_queue->Post([&done] { done.fetch_add(1, std::memory_order_release); });
        WaitForBatch(done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_Ring)
    ->Setup([](const benchmark::State&) {
        g_ring = std::make_unique<epool::c_epool>();
        g_ring->Start();
    })
    ->Teardown([](const benchmark::State&) {
        g_ring->Stop();
        g_ring.reset();
    })
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK(BM_MutexQueue)
    ->Setup([](const benchmark::State&) { g_queue = std::make_unique<MutexQueue>(); })
    ->Teardown([](const benchmark::State&) { g_queue.reset(); })
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

BENCHMARK_MAIN();
