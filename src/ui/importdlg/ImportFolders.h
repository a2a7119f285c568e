#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The folder a chosen file lies in, remembered for the next file dialog:
// the path up to its last separator ("/" itself for a file in the root,
// empty without a separator).
inline QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? path.left(1) : path.left(slash);
}

// Where a file dialog of the import opens: the folder of the file chosen
// last, or the home folder before any was chosen (or once it is gone).
inline QString StartFolder(const QString& remembered)
{
    return !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered : QDir::homePath();
}
