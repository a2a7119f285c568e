#pragma once

// The threads of this process, as the kernel lists them.

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/syscall.h>
#include <unistd.h>

namespace testcommon {

// How many threads of this process carry the name (threads inherit their
// creator's name unless they set their own).
inline int ThreadsNamed(const QByteArray& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            ++count;
        }
    }
    return count;
}

// The calling thread's id, as /proc/self/task names it.
inline pid_t ThisThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether a thread of this process sleeps (state S: waiting in the kernel,
// as a lock wait's back-off does), as opposed to running.
inline bool ThreadSleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')'); // the name may hold spaces
    return close > 0 && text.size() > close + 2 && text.at(close + 2) == 'S';
}

} // namespace testcommon
