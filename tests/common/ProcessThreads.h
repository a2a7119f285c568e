#pragma once

// The threads of this process, as the kernel lists them.

#include <QByteArray>
#include <QDir>
#include <QFile>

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

} // namespace testcommon
