#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace platform {

// One INI file on disk, read and edited with the profile semantics of
// IniText.
//
// Only a regular file of the user of at most kMaxSize bytes is ours: a pipe,
// a device, another user's file (or link, see OwnFile.h) or anything larger
// is neither read (the settings keep their defaults) nor ever written over. Each write goes to a temporary
// file of mode 0600 that replaces the file only once the whole new text is written and flushed to disk, so a
// full disk, a crash or a kill never leaves a truncated file; a failed write removes its temporary file, and
// one left behind by a killed writer is removed by the next write.
class IniFile
{
public:
    static constexpr qint64 kMaxSize = 1024 * 1024;

    explicit IniFile(QString path);

    const QString& Path() const { return m_path; }

    enum class State
    {
        Missing, // no file yet: the first write creates it
        Loaded,  // a regular file of a sane size
        NotOurs, // not a readable regular file, or too big: never touched
    };
    struct Content
    {
        State state = State::Missing;
        QByteArray bytes;
    };
    // The whole file, read once through one descriptor.
    Content Load() const;

    // The value of [section] key, or nothing when the file, the section or
    // the key is missing.
    std::optional<QString> Read(QStringView section, QStringView key) const;

    // Sets [section] key = value. False when the file could not be written;
    // the file on disk is then unchanged.
    bool Write(QStringView section, QStringView key, QStringView value) const;
    // As Write, giving the file's new content on success.
    std::optional<QByteArray> WriteValue(QStringView section, QStringView key, QStringView value) const;

    // Removes temporary files of this file that writers which no longer run
    // left behind.
    void RemoveStaleTemporaries() const;

private:
    // The file a write replaces: the end of a chain of the user's own
    // symbolic links; empty when another user's link is on the way.
    QString WriteTarget() const;
    static bool Replace(const QString& path, const QByteArray& content);
    static void RemoveStaleTemporaries(const QString& path);

    QString m_path;
};

} // namespace platform
