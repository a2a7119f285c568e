/*
 * Keeps at most kMaxLine bytes of one line across calls. The first newline settles Activate or
 * Close once, and every later call returns that verdict. Bytes after the newline are ignored.
 */
#include "platform/InstanceRequestReader.h"

namespace platform {

InstanceRequestReader::Verdict InstanceRequestReader::Feed(QByteArrayView bytes)
{
    if (m_verdict != Verdict::NeedMore)
        return m_verdict;
    const qsizetype end = bytes.indexOf('\n');
    const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
    // Checked before appending, so 60 kept bytes plus 5 new ones close the connection.
    if (m_line.size() + part.size() > kMaxLine)
        return m_verdict = Verdict::Close;
    m_line.append(part);
    if (end < 0)
        return m_verdict;
    m_verdict = m_line == "activate" ? Verdict::Activate : Verdict::Close;
    m_line.clear();
    return m_verdict;
}

} // namespace platform
