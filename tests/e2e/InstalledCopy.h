#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A copy of the program in a folder of its own: the folder is its data folder
// (a copy, not a link, since the data folder is found beside the real file).
inline QString InstallCopy(const QString& folder)
{
    const QString exe = folder + QStringLiteral("/deskloom");
    QFile::copy(QStringLiteral(DESKLOOM_EXE), exe);
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
    return exe;
}

inline QString InstallCopy(const QTemporaryDir& dir)
{
    return InstallCopy(dir.path());
}
