#pragma once

#include <QUuid>
#include <QVariantList>

#include <cstdint>

class IRdpEvent;
class IRdpInternalEvent;

namespace rdp {
// Results of the event sink, with the values callers of the original
// control interfaces know.
using HRESULT = std::int32_t;
using DISPID = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
} // namespace rdp

// The event sink of one remote-desktop element: the control's events, by
// their DISPID, become calls on the owner's IRdpEvent, each with the
// session key. The owner writes the fields before connecting. UI thread only.
class SRdpEventDispatch
{
public:
    // iid must be null (the control's events carry no interface id); args
    // are the event's arguments in order.
    rdp::HRESULT Invoke(rdp::DISPID dispIdMember, const QUuid& iid, const QVariantList& args);

    IRdpEvent* eventSink = nullptr;            // not owned
    IRdpInternalEvent* internalSink = nullptr; // not owned; the element itself
    std::uint64_t sessionKey = 0;
    std::int32_t closeRequested = 0;
    // Set: the next disconnection starts a new connection instead of being reported.
    std::int32_t reconnectPending = 0;
};
