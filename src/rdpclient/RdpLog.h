#pragma once

#include <QLoggingCategory>

namespace rdpclient {

// deskloom.rdp: the steps of a connection and FreeRDP's own log.
Q_DECLARE_LOGGING_CATEGORY(lcRdp)

// Sends FreeRDP's log (WLog) into deskloom.rdp: warnings and errors always,
// its informational lines when the category is on for info. Once per process,
// before the first session; later calls do nothing.
void RouteFreeRdpLog();

} // namespace rdpclient
