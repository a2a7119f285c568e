// Child process for the single-instance tests.
#include "platform/InstanceLock.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    platform::InstanceLock lock(platform::InstanceMutexName(QString::fromLocal8Bit(argv[1])));
    switch (lock.TryAcquire()) {
    case platform::InstanceLock::Result::Owner:
        QObject::connect(&lock, &platform::InstanceLock::activationRequested, [] {
            std::puts("activated");
            std::fflush(stdout);
        });
        std::puts("owner");
        std::fflush(stdout);
        return app.exec();
    case platform::InstanceLock::Result::OtherInstance:
        std::puts(lock.RequestActivation() ? "forwarded" : "not-forwarded");
        return 0;
    case platform::InstanceLock::Result::Unavailable:
        std::puts("unavailable");
        return 3;
    }
    return 2;
}
