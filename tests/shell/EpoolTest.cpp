#include "shell/epool.h"

#include "common/Wait.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using epool::c_epool;

using testcommon::SpinUntil;

TEST(Epool, FullRingRefusesThe257thOnThePostingThread)
{
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    std::atomic<bool> busy{false}, release{false};
    ASSERT_TRUE(pool.Post(
        [&](std::uint16_t, void*) {
            busy = true;
            EXPECT_TRUE(SpinUntil(release));
            return 0;
        },
        nullptr));
    ASSERT_TRUE(SpinUntil(busy));

    std::vector<int> ran;
    std::mutex ranMutex;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(pool.Post(
            [&, i](std::uint16_t, void*) {
                std::lock_guard lock(ranMutex);
                ran.push_back(i);
                return 0;
            },
            nullptr))
            << i;
    }
    EXPECT_EQ(pool.QueuedCount(), 256);

    bool completed = false;
    std::uint16_t tag = 99;
    void* parameter = &tag;
    std::thread::id completionThread;
    bool jobRan = false;
    EXPECT_FALSE(pool.Post(
        [&](std::uint16_t, void*) {
            jobRan = true;
            return 0;
        },
        [&](std::uint16_t t, void* p) {
            completed = true;
            tag = t;
            parameter = p;
            completionThread = std::this_thread::get_id();
        }));
    EXPECT_TRUE(completed);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(parameter, nullptr);
    EXPECT_EQ(completionThread, std::this_thread::get_id());

    release = true;
    while (pool.QueuedCount() > 0)
        std::this_thread::yield();
    pool.Stop();
    EXPECT_FALSE(jobRan);
    ASSERT_EQ(ran.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

// Set while this thread is inside Post: a completion that sees it was refused.
thread_local bool t_inPost = false;

TEST(Epool, TwoProducersRunOneAtATimeEachFollowedByItsCompletion)
{
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    constexpr int kPerProducer = 3000;
    std::atomic<int> inFlight{0}, overlaps{0}, completions{0}, refused{0};
    std::vector<int> order[2];
    std::latch go(2);

    auto produce = [&](int producer) {
        go.arrive_and_wait();
        for (int i = 0; i < kPerProducer; ++i) {
            bool accepted = false;
            while (!accepted) {
                t_inPost = true;
                accepted = pool.Post(
                    [&, producer, i](std::uint16_t, void*) {
                        if (inFlight.fetch_add(1) != 0)
                            ++overlaps;
                        order[producer].push_back(i);
                        return 0;
                    },
                    [&](std::uint16_t, void*) {
                        if (t_inPost) {
                            ++refused; // ring full: we retry
                            return;
                        }
                        if (inFlight.fetch_sub(1) != 1)
                            ++overlaps;
                        ++completions;
                    });
                t_inPost = false;
                if (!accepted)
                    std::this_thread::yield();
            }
        }
    };
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    while (completions.load() < 2 * kPerProducer)
        std::this_thread::yield();
    pool.Stop();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(completions.load(), 2 * kPerProducer);
    for (auto& list : order) {
        ASSERT_EQ(list.size(), static_cast<size_t>(kPerProducer));
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_EQ(list[static_cast<size_t>(i)], i) << "per-producer order";
    }
}

// Post, wait for the job, post again: each post lands right while the worker
// is going back to sleep, where a lost wake-up would leave a job unrun.
TEST(Epool, NoPostIsLostWhileTheWorkerGoesToSleep)
{
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    std::atomic<bool> stuck{false};
    auto pingPong = [&] {
        for (int round = 0; round < 20000 && !stuck; ++round) {
            std::atomic<bool> done{false};
            ASSERT_TRUE(pool.Post(
                [&done](std::uint16_t, void*) {
                    done = true;
                    return 0;
                },
                nullptr));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done.load()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    stuck = true;
                    break;
                }
                std::this_thread::yield();
            }
        }
    };
    std::thread a(pingPong), b(pingPong);
    a.join();
    b.join();
    pool.Stop();
    EXPECT_FALSE(stuck) << "a posted job never ran";
}

TEST(Epool, StopDispatchesEventsSoAJobWaitingOnTheUiThreadFinishes)
{
    QObject uiObject; // lives on this (the UI) thread
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    std::atomic<bool> started{false}, answered{false}, jobFinished{false};
    pool.Post(
        [&](std::uint16_t, void*) {
            started = true;
            // Like sending a window message: blocks until the UI thread handled it.
            QMetaObject::invokeMethod(
                &uiObject, [&] { answered = true; }, Qt::BlockingQueuedConnection);
            jobFinished = true;
            return 0;
        },
        nullptr);
    ASSERT_TRUE(SpinUntil(started));
    pool.Stop();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(jobFinished);
    EXPECT_FALSE(pool.IsRunning());
}

TEST(Epool, StopLetsTheRunningJobFinishAndDropsTheQueue)
{
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    std::atomic<bool> started{false}, firstDone{false};
    std::atomic<int> othersRan{0}, othersCompleted{0};
    pool.Post(
        [&](std::uint16_t, void*) {
            started = true;
            // Finishes only once Stop has begun, however late that is.
            while (pool.IsRunning())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            firstDone = true;
            return 0;
        },
        nullptr);
    ASSERT_TRUE(SpinUntil(started));
    for (int i = 0; i < 10; ++i)
        pool.Post([&](std::uint16_t, void*) { return ++othersRan; },
                  [&](std::uint16_t, void*) { ++othersCompleted; });
    pool.Stop();
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(othersRan.load(), 0);
    EXPECT_EQ(othersCompleted.load(), 0);
}

TEST(Epool, PostBeforeStartOrAfterStopCompletesAtOnce)
{
    c_epool pool;
    int completions = 0;
    bool jobRan = false;
    auto job = [&](std::uint16_t, void*) {
        jobRan = true;
        return 0;
    };
    auto completion = [&](std::uint16_t tag, void* p) {
        EXPECT_EQ(tag, 0);
        EXPECT_EQ(p, nullptr);
        ++completions;
    };
    EXPECT_FALSE(pool.Post(job, completion));
    ASSERT_TRUE(pool.Start());
    pool.Stop();
    EXPECT_FALSE(pool.Post(job, completion));
    EXPECT_FALSE(pool.Post(nullptr, nullptr)); // empty functions are skipped
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(jobRan);

    // A stopped pool can be started again.
    ASSERT_TRUE(pool.Start());
    std::atomic<bool> done{false};
    EXPECT_TRUE(pool.Post(job, [&](std::uint16_t, void*) { done = true; }));
    ASSERT_TRUE(SpinUntil(done));
    pool.Stop();
    EXPECT_TRUE(jobRan);
}

TEST(Epool, StopWithoutAnEventLoopThreadJustJoins)
{
    c_epool pool;
    ASSERT_TRUE(pool.Start());
    std::thread other([&] { pool.Stop(); });
    other.join();
    EXPECT_FALSE(pool.IsRunning());
}

// Many producers against a small ring: first with the worker held so posts
// are refused, then freely, then Stop while they are still posting. Every
// accepted job runs exactly once (or, after Stop, stays queued and never
// runs), every refused one never runs and gets its completion on its poster.
TEST(Epool, ManyProducersUnderLoadThenStopWhilePosting)
{
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 40000;
    constexpr int kFirstPhase = 4000; // posts per producer before Stop is armed
    auto pool = std::make_unique<c_epool>();
    ASSERT_TRUE(pool->Start());

    std::vector<std::atomic<int>> runs(kProducers * kPerProducer);
    std::vector<char> accepted(kProducers * kPerProducer, 0); // each producer writes its own part
    std::vector<int> lastRun(kProducers, -1);                 // the worker's alone
    std::atomic<int> ran{0}, completed{0}, refusedReturns{0}, refusedCompletions{0};
    std::atomic<int> outOfOrder{0}, badCompletions{0}, firstPhaseDone{0}, posted{0};
    std::atomic<bool> stopReturned{false}, ranAfterStop{false}, acceptedAfterStop{false};
    const auto token = std::make_shared<int>(0); // every job holds a copy until it is destroyed

    // Holds the worker; taken off the ring before any producer starts.
    std::atomic<bool> gateHeld{false}, gateOpen{false};
    ASSERT_TRUE(pool->Post(
        [&](std::uint16_t, void*) {
            gateHeld = true;
            EXPECT_TRUE(SpinUntil(gateOpen));
            return 0;
        },
        nullptr));
    ASSERT_TRUE(SpinUntil(gateHeld));

    auto produce = [&](int producer) {
        for (int i = 0; i < kPerProducer; ++i) {
            if (i == kFirstPhase)
                ++firstPhaseDone;
            const bool stopped = stopReturned.load();
            const int id = producer * kPerProducer + i;
            t_inPost = true;
            const bool ok = pool->Post(
                [&, token, producer, i, id](std::uint16_t, void*) {
                    if (stopReturned)
                        ranAfterStop = true;
                    runs[static_cast<size_t>(id)].fetch_add(1);
                    if (lastRun[static_cast<size_t>(producer)] >= i)
                        ++outOfOrder;
                    lastRun[static_cast<size_t>(producer)] = i;
                    ++ran;
                    return 0;
                },
                [&, id](std::uint16_t tag, void* parameter) {
                    if (tag != 0 || parameter != nullptr)
                        ++badCompletions;
                    if (t_inPost) {
                        ++refusedCompletions;
                        return;
                    }
                    if (runs[static_cast<size_t>(id)].load() != 1)
                        ++badCompletions;
                    ++completed;
                });
            t_inPost = false;
            ++posted;
            accepted[static_cast<size_t>(id)] = ok;
            if (ok && stopped)
                acceptedAfterStop = true;
            if (!ok) {
                ++refusedReturns;
                // Post again once there is room, so the producers do not
                // spend their posts on refusals before Stop comes.
                while (pool->QueuedCount() >= static_cast<std::int64_t>(c_epool::kSlotCount) && !stopReturned)
                    std::this_thread::yield();
            }
            if (stopped)
                return; // one post after Stop is enough
        }
    };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(produce, p);

    // The held worker lets 256 posts in; the next ones must be refused. (No
    // ASSERT while producers run: the test goes on to Stop and join them.)
    EXPECT_TRUE(SpinUntil([&] { return refusedReturns.load() > 0; }));
    EXPECT_EQ(pool->QueuedCount(), 256);
    gateOpen = true;

    // Stop once every producer is well into its posts and the worker has
    // been busy for a while, with posts still coming.
    EXPECT_TRUE(SpinUntil([&] { return firstPhaseDone.load() == kProducers && ran.load() >= 5000; }));
    const int postedBeforeStop = posted.load();
    pool->Stop();
    const int ranAtStop = ran.load();
    stopReturned = true;
    for (auto& t : producers)
        t.join();
    EXPECT_LT(postedBeforeStop, kProducers * kPerProducer) << "producers ran out before Stop";

    EXPECT_FALSE(pool->IsRunning());
    EXPECT_FALSE(ranAfterStop);
    EXPECT_FALSE(acceptedAfterStop);
    EXPECT_EQ(ran.load(), ranAtStop);
    EXPECT_EQ(completed.load(), ran.load());
    EXPECT_EQ(refusedCompletions.load(), refusedReturns.load());
    EXPECT_EQ(badCompletions.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);

    int acceptedCount = 0, runTwice = 0, refusedButRan = 0;
    for (size_t id = 0; id < runs.size(); ++id) {
        const int n = runs[id].load();
        acceptedCount += accepted[id];
        runTwice += n > 1;
        refusedButRan += !accepted[id] && n != 0;
    }
    EXPECT_EQ(runTwice, 0);
    EXPECT_EQ(refusedButRan, 0);
    EXPECT_EQ(acceptedCount + refusedReturns.load(), posted.load());
    // Accepted jobs that did not run are exactly the ones still queued.
    EXPECT_EQ(pool->QueuedCount(), acceptedCount - ran.load());
    pool.reset();
    EXPECT_EQ(token.use_count(), 1) << "a job was leaked or kept by the worker";
}
