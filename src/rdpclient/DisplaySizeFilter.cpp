#include "rdpclient/DisplaySizeFilter.h"

#include "rdpclient/RdpConnectionSettings.h"

namespace rdpclient {

std::optional<QSize> DisplaySizeFilter::Normalise(int width, int height)
{
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    return QSize(ClampDesktopSize(width) & ~1, ClampDesktopSize(height));
}

bool DisplaySizeFilter::Offer(QSize size)
{
    const QSize target = m_pending.value_or(m_sent);
    if (size == target) {
        return false;
    }
    if (size == m_sent) {
        // Back to what the server already has: nothing to send after all.
        m_pending.reset();
        return false;
    }
    m_pending = size;
    m_resends = 0;
    return true;
}

std::optional<QSize> DisplaySizeFilter::TakePending()
{
    std::optional<QSize> size = m_pending;
    if (size) {
        m_sent = *size;
        m_pending.reset();
    }
    return size;
}

void DisplaySizeFilter::Reset(QSize current)
{
    m_sent = current;
    m_pending.reset();
    m_resends = 0;
}

bool DisplaySizeFilter::ServerResized(QSize size)
{
    if (size == m_sent || m_pending || m_resends >= kMaxResends) {
        return false;
    }
    ++m_resends;
    m_pending = m_sent;
    return true;
}

} // namespace rdpclient
