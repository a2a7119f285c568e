/*
 * Turns the control's numbered events into calls on the owner's IRdpEvent, each carrying the
 * session key read before any call. While reconnectPending is set, a disconnection goes only to
 * internalSink and the owner hears nothing of it; otherwise the owner gets OnRdpBeforeDisconnect
 * and then OnRdpDisconnected.
 */
#include "rdp/SRdpEventDispatch.h"

#include "rdp/IRdpEvent.h"
#include "rdp/IRdpInternalEvent.h"
#include "rdpclient/CMsTscAx.h"

rdp::HRESULT SRdpEventDispatch::Invoke(rdp::DISPID dispIdMember, const QUuid& iid, const QVariantList& args)
{
    if (!iid.isNull() || !eventSink) {
        return rdp::DISP_E_UNKNOWNINTERFACE;
    }
    // The owner may destroy the element (and this sink with it) from inside
    // a report, so nothing here touches a member after calling out.
    IRdpEvent* const sink = eventSink;
    const std::uint64_t key = sessionKey;
    switch (dispIdMember) {
    case rdpclient::RdpDispId::Connecting:
        sink->OnRdpConnecting(key);
        break;
    case rdpclient::RdpDispId::Connected:
        sink->OnRdpConnected(key);
        break;
    case rdpclient::RdpDispId::Disconnected: {
        if (reconnectPending) {
            if (internalSink) {
                internalSink->OnRdpReconnect();
            }
            break;
        }
        // A Disconnected event without arguments reports reason 0; closeRequested is read now
        // because the owner may destroy this sink inside OnRdpBeforeDisconnect.
        const std::int32_t reason = args.isEmpty() ? 0 : args.first().toInt();
        const std::int32_t close = closeRequested;
        sink->OnRdpBeforeDisconnect(key);
        sink->OnRdpDisconnected(key, close, reason);
        break;
    }
    case rdpclient::RdpDispId::StatusChanged:
        sink->OnRdpStatusChanged(key);
        break;
    default:
        break;
    }
    return rdp::S_OK;
}
