#include "rdpclient/RdpLog.h"

#include <winpr/wlog.h>

#include <mutex>

namespace rdpclient {

// Quiet below warnings unless QT_LOGGING_RULES or --verbose turns it on.
Q_LOGGING_CATEGORY(lcRdp, "deskloom.rdp", QtWarningMsg)

namespace {

BOOL ToCategory(const wLogMessage* message)
{
    if (!message || !message->TextString)
        return TRUE;
    const char* text = message->TextString;
    const char* where = message->PrefixString ? message->PrefixString : "";
    switch (message->Level) {
    case WLOG_TRACE:
    case WLOG_DEBUG:
        qCDebug(lcRdp, "freerdp %s%s", where, text);
        break;
    case WLOG_INFO:
        qCInfo(lcRdp, "freerdp %s%s", where, text);
        break;
    case WLOG_WARN:
        qCWarning(lcRdp, "freerdp %s%s", where, text);
        break;
    default:
        qCCritical(lcRdp, "freerdp %s%s", where, text);
        break;
    }
    return TRUE;
}

} // namespace

void RouteFreeRdpLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        wLog* root = WLog_GetRoot();
        if (!root || !WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK))
            return;
        wLogCallbacks callbacks{};
        callbacks.message = &ToCategory;
        if (!WLog_ConfigureAppender(WLog_GetLogAppender(root), "callbacks", &callbacks))
            return;
        // Qt's message pattern gives the time; WLog adds its module.
        WLog_Layout_SetPrefixFormat(root, WLog_GetLogLayout(root), "[%mn] ");
        // Never below INFO: FreeRDP's DEBUG lines come per PDU and per frame,
        // and TRACE dumps whole buffers, the NLA exchange with the
        // credentials among them.
        WLog_SetLogLevel(root, lcRdp().isInfoEnabled() ? WLOG_INFO : WLOG_WARN);
    });
}

} // namespace rdpclient
