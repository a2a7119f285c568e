#pragma once

#include <QSize>

#include <optional>

namespace rdpclient {

// Decides which display sizes reach the server: the protocol's limits are
// applied, a size equal to the one already sent or already waiting is
// dropped, and while sizes keep changing only the last one is sent when the
// control's settle timer fires.
class DisplaySizeFilter
{
public:
    // Normalises a requested size (even width, within 200..8192); nothing
    // when no valid size results.
    static std::optional<QSize> Normalise(int width, int height);

    // Offers a size. True when it differs from what the server has or will
    // get, i.e. when the settle timer must (re)start.
    bool Offer(QSize size);
    // The size to send now, if any; it counts as sent.
    std::optional<QSize> TakePending();
    // The server's desktop changed by itself (or the session restarted).
    void Reset(QSize current);
    // The server reports a desktop of `size`. When that is not the size last
    // sent and nothing newer waits, the request is taken as lost (a server
    // busy with an earlier resize may drop a layout) and made pending again,
    // a few times per size at most. True when the settle timer must start.
    bool ServerResized(QSize size);

    QSize Current() const { return m_sent; }

private:
    static constexpr int kMaxResends = 2;

    QSize m_sent;
    std::optional<QSize> m_pending;
    int m_resends = 0;
};

} // namespace rdpclient
