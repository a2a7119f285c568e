#include "rdpclient/RdpDisconnectReason.h"

#include <freerdp/error.h>

#include <utility>

namespace rdpclient {

namespace {

using namespace DisconnectReason;

// FreeRDP error code (class and code as freerdp_get_last_error() reports
// them) → the Windows control's reason.
constexpr std::pair<uint32_t, int32_t> kReasons[] = {
    // The server ended the session and said why (ErrorInfo PDU).
    {FREERDP_ERROR_RPC_INITIATED_DISCONNECT, RemoteByServer},
    {FREERDP_ERROR_RPC_INITIATED_LOGOFF, RemoteByServer},
    {FREERDP_ERROR_IDLE_TIMEOUT, RemoteByServer},
    {FREERDP_ERROR_LOGON_TIMEOUT, RemoteByServer},
    {FREERDP_ERROR_DISCONNECTED_BY_OTHER_CONNECTION, RemoteByServer},
    {FREERDP_ERROR_SERVER_DENIED_CONNECTION, RemoteByServer},
    {FREERDP_ERROR_SERVER_INSUFFICIENT_PRIVILEGES, LogonFailed},
    {FREERDP_ERROR_SERVER_FRESH_CREDENTIALS_REQUIRED, LogonFailed},
    {FREERDP_ERROR_RPC_INITIATED_DISCONNECT_BY_USER, RemoteByUser},
    {FREERDP_ERROR_LOGOFF_BY_USER, RemoteByUser},
    {FREERDP_ERROR_OUT_OF_MEMORY, OutOfMemory},
    // Connecting failed.
    {FREERDP_ERROR_DNS_ERROR, DnsLookupFailed},
    {FREERDP_ERROR_DNS_NAME_NOT_FOUND, DnsLookupFailed},
    {FREERDP_ERROR_CONNECT_FAILED, ConnectFailed},
    {FREERDP_ERROR_CONNECT_UNDEFINED, ConnectFailed},
    {FREERDP_ERROR_CONNECT_KDC_UNREACHABLE, ConnectFailed},
    {FREERDP_ERROR_MCS_CONNECT_INITIAL_ERROR, ConnectFailed},
    {FREERDP_ERROR_PRE_CONNECT_FAILED, InternalError},
    {FREERDP_ERROR_POST_CONNECT_FAILED, InternalError},
    {FREERDP_ERROR_TLS_CONNECT_FAILED, SecurityError},
    {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, SecurityError},
    // The transport closed under us; FreeRDP 2 also reports a CredSSP
    // rejection this way when the server just drops the connection.
    {FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, SocketClosed},
    {FREERDP_ERROR_CONNECT_CANCELLED, LocalByUser},
    // The server refused the credentials.
    {FREERDP_ERROR_AUTHENTICATION_FAILED, LogonFailed},
    {FREERDP_ERROR_INSUFFICIENT_PRIVILEGES, LogonFailed},
    {FREERDP_ERROR_CONNECT_LOGON_FAILURE, LogonFailed},
    {FREERDP_ERROR_CONNECT_WRONG_PASSWORD, LogonFailed},
    {FREERDP_ERROR_CONNECT_ACCESS_DENIED, LogonFailed},
    {FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION, LogonFailed},
    {FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED, LogonFailed},
    {FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS, LogonFailed},
    {FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED, AccountDisabled},
    {FREERDP_ERROR_CONNECT_CLIENT_REVOKED, AccountDisabled},
    {FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT, AccountLockedOut},
    {FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED, AccountExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, PasswordExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED, PasswordExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE, PasswordMustChange},
};

constexpr uint32_t ErrorClass(uint32_t code)
{
    return code >> 16;
}

} // namespace

int32_t DisconnectReasonForError(uint32_t freerdpError)
{
    for (const auto& [code, reason] : kReasons) {
        if (code == freerdpError) {
            return reason;
        }
    }
    return None;
}

int32_t DisconnectReasonFor(const SessionEnd& end)
{
    if (end.localRequest) {
        return LocalByUser;
    }
    if (end.transportReason != None) {
        return end.transportReason;
    }
    if (end.identityRefused) {
        return SecurityError;
    }
    // The server's own word (ErrorInfo PDU) wins over what the transport saw.
    if (end.errorInfo != 0 && end.errorInfo != ERRINFO_NONE) {
        const int32_t reason = DisconnectReasonForError(MAKE_FREERDP_ERROR(ERRINFO, end.errorInfo));
        return reason != None ? reason : RemoteByServer;
    }
    if (const int32_t reason = DisconnectReasonForError(end.lastError); reason != None) {
        return reason;
    }
    if (ErrorClass(end.lastError) == FREERDP_ERROR_ERRINFO_CLASS && end.lastError != FREERDP_ERROR_SUCCESS) {
        return RemoteByServer;
    }
    // No error recorded: before the connection stood that is a failed
    // connect, afterwards the peer simply closed the socket.
    return end.connected ? SocketClosed : ConnectFailed;
}

} // namespace rdpclient
