// Child process for the INI tests: writes in a loop until killed, or writes
// once into a folder remounted read-only in a private mount namespace.
#include "platform/IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <sched.h>
#include <sys/mount.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QByteArray mode = argv[1];
    const QString target = QString::fromLocal8Bit(argv[2]);

    if (mode == "--loop") {
        platform::IniFile ini(target);
        ini.Write(u"keep", u"this", u"yes");
        const QString filler(20000, u'x');
        for (unsigned n = 0;; ++n) {
            const QString counter = QString::number(n).rightJustified(8, u'0');
            ini.Write(u"big", u"value", filler + counter);
            ini.Write(u"big", u"counter", counter);
            if (n == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
    }
    if (mode == "--readonly-mount") {
        // Bind the folder onto itself and make that mount read-only.
        const QByteArray folder = target.toLocal8Bit();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            std::puts("skip");
            return 0;
        }
        platform::IniFile ini(target + QStringLiteral("/config.ini"));
        const bool written = ini.Write(u"s", u"k", u"new");
        std::printf("write=%d value=%s\n", written ? 1 : 0, qPrintable(ini.Read(u"s", u"k").value_or("-")));
        return 0;
    }
    return 2;
}
