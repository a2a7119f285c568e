#include "export/RdpFileWriter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ServerConfig;

TEST(RdpFileWriter, SettingsFromTheRecord)
{
    const struct
    {
        const char* label;
        QString ip;
        int port;
        QString account;
        int width, height;
        std::int64_t config;
        QString expected;
    } rows[] = {
        {"fixed, shrunk, drives", u"10.0.0.15"_s, 3389, u"管理员"_s, 1920, 1080,
         kRedirectDrives | kScaleProportional,
         u"screen mode id:i:1\r\nfull address:s:10.0.0.15:3389\r\nusername:s:管理员\r\n"
         "desktopwidth:i:1920\r\ndesktopheight:i:1080\r\nsmart sizing:i:1\r\ndrivestoredirect:s:*\r\n"_s},
        {"custom, filled", u"host.example"_s, 3390, u"DOMAIN\\user"_s, 1000, 700,
         kCustomResolution | kScaleTile,
         u"screen mode id:i:1\r\nfull address:s:host.example:3390\r\nusername:s:DOMAIN\\user\r\n"
         "desktopwidth:i:1000\r\ndesktopheight:i:700\r\nsmart sizing:i:1\r\n"_s},
        {"fixed, original size", u"h"_s, 3389, u"a"_s, 1024, 768, kScaleActualSize,
         u"screen mode id:i:1\r\nfull address:s:h:3389\r\nusername:s:a\r\n"
         "desktopwidth:i:1024\r\ndesktopheight:i:768\r\nsmart sizing:i:0\r\n"_s},
        {"adaptive, real time (imported)", u"h"_s, 3389, u"a"_s, -1, -1, kImported,
         u"screen mode id:i:1\r\nfull address:s:h:3389\r\nusername:s:a\r\ndynamic resolution:i:1\r\n"_s},
        {"adaptive, kept", u"h"_s, 3389, u"a"_s, -1, -1, kAdaptive | kAdaptiveOnConnect | kRedirectDrives,
         u"screen mode id:i:1\r\nfull address:s:h:3389\r\nusername:s:a\r\ndynamic resolution:i:0\r\n"
         "drivestoredirect:s:*\r\n"_s},
        {"no account, a line break in the address", u"h\r\nx"_s, 3389, u""_s, 0, 0, kScaleProportional,
         u"screen mode id:i:1\r\nfull address:s:hx:3389\r\nsmart sizing:i:1\r\n"_s},
        {"an account no key opened", u"h"_s, 3389, u"$dk1$AAAAAAAAAAAAAAAAft3GrcJD8dnIC6KPCm6ewl2NxJa6HiTq"_s,
         0, 0, kScaleProportional, u"screen mode id:i:1\r\nfull address:s:h:3389\r\nsmart sizing:i:1\r\n"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        tagServerItem server;
        server.name = u"服务器"_s;
        server.ip = row.ip;
        server.port = row.port;
        server.account = row.account;
        server.password = u"never-written"_s;
        server.width = row.width;
        server.height = row.height;
        server.config = row.config;
        const QString text = RdpFileText(server);
        EXPECT_EQ(text.toStdString(), row.expected.toStdString());
        EXPECT_FALSE(text.contains(u"never-written"_s));
        EXPECT_FALSE(text.contains(u"password"_s));
    }
}

TEST(RdpFileWriter, FullAddress)
{
    const struct
    {
        QString address;
        int port;
        QString expected;
    } rows[] = {
        {u"10.0.0.1"_s, 3389, u"10.0.0.1:3389"_s},
        {u"服务器.内网"_s, 13389, u"服务器.内网:13389"_s},
        {u"fe80::1"_s, 3390, u"[fe80::1]:3390"_s},
        {u"[fe80::1]:3391"_s, 3390, u"[fe80::1]:3391"_s},
        {u"host:4000"_s, 3389, u"host:4000"_s},
        {u"host"_s, 0, u"host"_s},
        {u"host"_s, -1, u"host"_s},
        {u"host"_s, 65536, u"host"_s},
        {u"host"_s, 65535, u"host:65535"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        EXPECT_EQ(RdpFullAddress(row.address, row.port).toStdString(), row.expected.toStdString());
    }
}

TEST(RdpFileWriter, BytesAreUtf16LittleEndianWithMark)
{
    tagServerItem server;
    server.ip = u"主机"_s;
    server.port = 3389;
    server.account = u"𠀀"_s; // outside the basic plane: a surrogate pair
    const QByteArray bytes = RdpFileBytes(server);
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE"));
    EXPECT_EQ(bytes.size() % 2, 0);
    const QString decoded =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(decoded, RdpFileText(server));
}
