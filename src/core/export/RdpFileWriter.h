#pragma once

#include "store/Records.h"

#include <QByteArray>
#include <QString>

// The settings of one server as a remote-desktop connection file (.rdp):
// address with port, account, window mode, desktop size and smart sizing
// for a fixed resolution, dynamic resolution for an adaptive one, and drive
// redirection. Never the password: the Windows client keeps passwords only
// encrypted for one user on one machine, so no portable form exists.
QString RdpFileText(const tagServerItem& server);

// The same as UTF-16 little-endian with a byte-order mark, the form the
// Windows client writes; FreeRDP and Remmina read it as well.
QByteArray RdpFileBytes(const tagServerItem& server);

// "host:port", with an IPv6 address in brackets; an address that already
// names its port, or a port outside 1..65535, is written as it is.
QString RdpFullAddress(const QString& address, int port);
