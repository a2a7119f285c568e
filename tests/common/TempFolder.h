/*
 * Owns a QTemporaryDir, removed with the object, and resolves names inside it through File, which
 * Write and Read both use, so a name may include subfolders.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// A temporary folder removed with the test, with small file helpers.
class TempFolder
{
public:
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }

    void Write(const QString& name, const QByteArray& bytes) const
    {
        // Parent folders come first, so a name like "sub/x.ini" can be written.
        QDir().mkpath(QFileInfo(File(name)).absolutePath());
        QFile file(File(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    QByteArray Read(const QString& name) const
    {
        QFile file(File(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    QTemporaryDir m_dir;
};
