// Child process for the INI tests: writes in a loop until killed, is killed
// by the kernel at the rename of a write, or writes once into a folder remounted read-only or onto a small
// file system filled up, each in a private mount namespace.
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool PrivateMounts()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Writes zeros into a new file until the file system has no room left.
bool FillUp(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, '\0');
    ssize_t n = 0;
    while ((n = ::write(fd, block.constData(), static_cast<size_t>(block.size()))) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// A seccomp filter that kills the process on any rename system call.
bool KillAtRename()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace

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
        if (!PrivateMounts() ||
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
    if (mode == "--killed-at-rename") {
        // Everything of the write happens, up to the rename that would put
        // the new file in place: there the kernel kills the writer.
        if (!KillAtRename())
            return 1;
        platform::IniFile(target).Write(u"big", u"value", QString(20000, u'x'));
        return 0;
    }
    if (mode == "--full-disk") {
        // A 64 KiB file system over the folder, holding a config.ini, then filled up.
        const QByteArray folder = target.toLocal8Bit();
        if (!PrivateMounts() || mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0) {
            std::puts("skip");
            return 0;
        }
        platform::IniFile ini(target + QStringLiteral("/config.ini"));
        const QString old(3000, u'o');
        if (!ini.Write(u"s", u"k", old) || !FillUp(folder + "/filler"))
            return 1;
        const bool written = ini.Write(u"s", u"k", QString(3000, u'n'));
        const QStringList names =
            QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        std::printf("write=%d kept=%d files=%s\n", written ? 1 : 0, ini.Read(u"s", u"k") == old ? 1 : 0,
                    qPrintable(names.join(u',')));
        return 0;
    }
    return 2;
}
