#pragma once

#include <cstdint>

namespace rdpclient {

// Disconnect reasons with the numbers administrators know from the Windows
// remote-desktop control, so that "disconnected (2055)" reads the same here.
namespace DisconnectReason {
constexpr int32_t None = 0;
constexpr int32_t LocalByUser = 1;
constexpr int32_t RemoteByUser = 2;
constexpr int32_t RemoteByServer = 3;
constexpr int32_t DnsLookupFailed = 260;
constexpr int32_t OutOfMemory = 262;
constexpr int32_t ConnectTimedOut = 264;
constexpr int32_t ConnectFailed = 516;
constexpr int32_t InternalError = 1032;
constexpr int32_t LogonFailed = 2055;
constexpr int32_t SocketClosed = 2308;
constexpr int32_t SecurityError = 2310;
constexpr int32_t AccountDisabled = 2823;
constexpr int32_t AccountLockedOut = 3335;
constexpr int32_t AccountExpired = 3591;
constexpr int32_t PasswordExpired = 3847;
constexpr int32_t PasswordMustChange = 4615;
} // namespace DisconnectReason

// What the session knew when it ended.
struct SessionEnd
{
    bool localRequest = false;    // Disconnect() or the control's destruction
    bool identityRefused = false; // the user refused the server's certificate
    bool connected = false;       // the session had reached the connected state
    int32_t transportReason = 0;  // set when the server could not be reached at all
    uint32_t lastError = 0;       // freerdp_get_last_error()
    uint32_t errorInfo = 0;       // freerdp_error_info(): the server's ErrorInfo PDU
};

// The one mapping from FreeRDP's errors to the control's reasons.
int32_t DisconnectReasonFor(const SessionEnd& end);

// The table row for one FreeRDP error code (both classes, ERRINFO and
// CONNECT); 0 when the code has no row of its own.
int32_t DisconnectReasonForError(uint32_t freerdpError);

} // namespace rdpclient
