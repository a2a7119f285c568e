#pragma once

// The keyboard layout of an X display as setxkbmap sets and reports it
// (x11-xkb-utils).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace testcommon {

// The display's first layout ("us", "de"); empty when setxkbmap cannot ask
// it. `env` names the display (DISPLAY, XAUTHORITY).
inline QString XkbLayout(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess query;
    query.setProcessEnvironment(env);
    query.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
    query.waitForFinished(10000);
    for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
        if (line.startsWith("layout:"))
            return QString::fromLatin1(line.mid(7).trimmed());
    }
    return {};
}

// Sets the layout of the display this process uses.
inline bool SetXkbLayout(const QString& layout)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}) == 0;
}

// Puts this process's display back to the layout it had.
class KeepXkbLayout
{
public:
    KeepXkbLayout() : m_before(XkbLayout()) {}
    ~KeepXkbLayout()
    {
        if (!m_before.isEmpty())
            SetXkbLayout(m_before);
    }
    KeepXkbLayout(const KeepXkbLayout&) = delete;
    KeepXkbLayout& operator=(const KeepXkbLayout&) = delete;

private:
    QString m_before;
};

} // namespace testcommon
