/*
 * Turns one server record into .rdp setting lines of the form name:s:text or name:i:number, joined
 * with CR LF, then encodes them as UTF-16 little-endian with a byte-order mark. RdpFileText
 * chooses the settings from the server's config flags, RdpFullAddress builds the address, and
 * RdpFileBytes only re-encodes the text.
 */
#include "export/RdpFileWriter.h"

#include "store/SealedValueCipher.h"

#include <QStringList>

namespace {

// A value ends at the line end: a line break in it would start a setting of its own.
QString OneLine(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    return value;
}

QString Setting(const char* name, const QString& value)
{
    return QLatin1String(name) + QStringLiteral(":s:") + OneLine(value);
}

QString Setting(const char* name, int value)
{
    return QLatin1String(name) + QStringLiteral(":i:") + QString::number(value);
}

} // namespace

QString RdpFullAddress(const QString& address, int port)
{
    const QString host = OneLine(address);
    // More than one colon without a bracket means a bare IPv6 address: fe80::1 with port 3389
    // becomes [fe80::1]:3389, while host.example:4000 already has its port and is kept as it is.
    const bool ipv6 = host.count(u':') > 1 && !host.startsWith(u'[');
    const QString shown = ipv6 ? u'[' + host + u']' : host;
    const bool hasPort = !ipv6 && host.contains(u':');
    if (hasPort || port < 1 || port > 65535)
        return shown;
    return shown + u':' + QString::number(port);
}

QString RdpFileText(const tagServerItem& server)
{
    using namespace ServerConfig;
    QStringList lines;
    // Windowed: the program shows its sessions in tabs, not full screen.
    lines << Setting("screen mode id", 1);
    lines << Setting("full address", RdpFullAddress(server.ip, server.port));
    // A sealed account is left out rather than written as its sealed text.
    if (!server.account.isEmpty() && !SealedValueCipher::IsSealed(server.account))
        lines << Setting("username", server.account);
    if (server.config & kAdaptive) {
        lines << Setting("dynamic resolution", (server.config & kAdaptiveRealTime) ? 1 : 0);
    } else {
        if (server.width > 0 && server.height > 0) {
            lines << Setting("desktopwidth", server.width);
            lines << Setting("desktopheight", server.height);
        }
        // Shrunk or filled: the client scales the picture; original size: it does not.
        lines << Setting("smart sizing", (server.config & (kScaleProportional | kScaleTile)) ? 1 : 0);
    }
    if (server.config & kRedirectDrives)
        lines << Setting("drivestoredirect", QStringLiteral("*"));
    // Every line, the last one included, ends with CR LF.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QByteArray RdpFileBytes(const tagServerItem& server)
{
    const QString text = RdpFileText(server);
    QByteArray bytes = QByteArrayLiteral("\xFF\xFE");
    bytes.reserve(2 + text.size() * 2);
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        // Low byte first, then high; each UTF-16 unit becomes two bytes, so a character outside
        // the BMP goes out as its surrogate pair.
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    return bytes;
}
