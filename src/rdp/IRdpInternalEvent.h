#pragma once

// The element's own side of a reconnect: the event sink calls it when a
// disconnection arrives while a reconnect is pending.
class IRdpInternalEvent
{
public:
    virtual void OnRdpReconnect() = 0;

protected:
    ~IRdpInternalEvent() = default;
};
