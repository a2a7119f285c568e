#pragma once

#include <cstdint>

// How a remote-desktop element reports to its owner. Every call carries the
// session key the owner gave the element (the server's main-tree item) and
// arrives on the UI thread, in this slot order.
class IRdpEvent
{
public:
    virtual void OnRdpConnecting(std::uint64_t key) = 0;
    virtual void OnRdpConnected(std::uint64_t key) = 0;
    // Never called; kept so the slots keep their places.
    virtual void OnRdpReserved(std::uint64_t key) = 0;
    virtual void OnRdpStatusChanged(std::uint64_t key) = 0;
    virtual void OnRdpBeforeDisconnect(std::uint64_t key) = 0;
    // closeRequested: the element's flag as the owner last gave it (0 keep
    // the tab); reason: the control's disconnect reason, 0 when the connect
    // call itself failed.
    virtual void OnRdpDisconnected(std::uint64_t key, std::int32_t closeRequested, std::int32_t reason) = 0;

protected:
    ~IRdpEvent() = default;
};
