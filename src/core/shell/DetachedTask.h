#pragma once

#include <QFuture>
#include <QPromise>

#include <thread>
#include <utility>

// Runs `work` on a thread of its own and returns the future of its result.
// Nobody waits for that thread: a read that blocks in the kernel (a pipe, a
// hung network share) cannot be interrupted, so the one who asked can only
// stop listening (drop the future or its watcher). The thread then ends on
// its own, or with the process.
template <class Result, class Work> QFuture<Result> RunDetached(Work work)
{
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        promise.start();
        promise.addResult(work());
        promise.finish();
    }).detach();
    return future;
}
