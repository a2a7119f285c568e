#include "import/ImportParser.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ImportParser, IntegerText)
{
    const struct
    {
        QString text;
        bool integer;
    } rows[] = {
        {u"22"_s, true},   {u"+22"_s, true},
        {u"-1"_s, true},   {u"0"_s, true},
        {u"007"_s, true},  {u""_s, false},
        {u"+"_s, false},   {u"-"_s, false},
        {u"22a"_s, false}, {u" 22"_s, false},
        {u"+-2"_s, false}, {u"２２"_s, false}, // full-width digits
        {u"1.5"_s, false}, {u"99999999999999999999"_s, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(IsIntegerText(row.text), row.integer);
    }
}

TEST(ImportParser, PortFromField)
{
    const struct
    {
        QString text;
        std::int32_t port;
    } rows[] = {
        {u"3390"_s, 3390},
        {u"+22"_s, 22},
        {u"-1"_s, -1},
        {u"22a"_s, 3389},
        {u"0000000000000000000000000022"_s, 22},
        {u"2147483647"_s, 2147483647},
        {u"-2147483648"_s, -2147483647 - 1},
        // Integer text too wide for the port field takes the default port.
        {u"2147483648"_s, 3389},
        {u"-2147483649"_s, 3389},
        {u"99999999999999999999999"_s, 3389},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ImportPort(row.text), row.port);
    }
}

TEST(ImportParser, SplitsFieldsAtSpacesAndTabs)
{
    const struct
    {
        QString line;
        QStringList fields;
    } rows[] = {
        {u""_s, {}},
        {u" \t \t"_s, {}},
        {u"a"_s, {u"a"_s}},
        {u"  a \t\tb  "_s, {u"a"_s, u"b"_s}},
        {u"名\u3000称 x"_s, {u"名\u3000称"_s, u"x"_s}}, // only ASCII space and tab separate
        {u"a\rb\nc d"_s, {u"a\rb\nc"_s, u"d"_s}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const QList<QStringView> fields = SplitImportFields(row.line);
        QStringList texts;
        for (QStringView field : fields) {
            // Views into the line, not copies.
            EXPECT_GE(field.data(), row.line.constData());
            EXPECT_LE(field.data() + field.size(), row.line.constData() + row.line.size());
            texts.append(field.toString());
        }
        EXPECT_EQ(texts, row.fields);
    }
}

TEST(ImportParser, ServerLines)
{
    const struct
    {
        const char* label;
        QString line;
        bool parsed;
        QString name, ip;
        std::int32_t port;
        QString account, password;
    } rows[] = {
        {"two fields", u"web01 10.0.0.1"_s, true, u"web01"_s, u"10.0.0.1"_s, 3389, u""_s, u""_s},
        {"three fields", u"web01 10.0.0.1 3390"_s, true, u"web01"_s, u"10.0.0.1"_s, 3390, u""_s, u""_s},
        {"four fields lose the account", u"web01 10.0.0.1 3390 admin"_s, true, u"web01"_s, u"10.0.0.1"_s,
         3390, u""_s, u""_s},
        {"five fields", u"数据库 db.example.cn 3391 管理员 密码"_s, true, u"数据库"_s, u"db.example.cn"_s,
         3391, u"管理员"_s, u"密码"_s},
        {"six fields ignore the sixth", u"a b 1 c d e"_s, true, u"a"_s, u"b"_s, 1, u"c"_s, u"d"_s},
        {"plus sign", u"a b +22 c d"_s, true, u"a"_s, u"b"_s, 22, u"c"_s, u"d"_s},
        {"negative port", u"a b -1"_s, true, u"a"_s, u"b"_s, -1, u""_s, u""_s},
        {"port with letters", u"a b 22a c d"_s, true, u"a"_s, u"b"_s, 3389, u"c"_s, u"d"_s},
        {"port too wide", u"a b 4294967297"_s, true, u"a"_s, u"b"_s, 3389, u""_s, u""_s},
        {"tabs only", u"web01\t10.0.0.1\t3390\tadmin\tpw"_s, true, u"web01"_s, u"10.0.0.1"_s, 3390,
         u"admin"_s, u"pw"_s},
        {"mixed separators", u"\t a  \t b \t"_s, true, u"a"_s, u"b"_s, 3389, u""_s, u""_s},
        {"one field", u"  web01  "_s, false, {}, {}, 0, {}, {}},
        {"empty", u""_s, false, {}, {}, 0, {}, {}},
        {"separators only", u" \t "_s, false, {}, {}, 0, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        tagServerItem server;
        server.id = 7;
        server.gid = 3;
        server.account = u"old"_s;
        server.password = u"old"_s;
        server.port = 1;
        EXPECT_EQ(ParseServerLine(row.line, server), row.parsed);
        // Only the five parsed fields change.
        EXPECT_EQ(server.id, 7);
        EXPECT_EQ(server.gid, 3);
        if (!row.parsed) {
            EXPECT_EQ(server.port, 1);
            EXPECT_EQ(server.account, u"old"_s);
            continue;
        }
        EXPECT_EQ(server.name, row.name);
        EXPECT_EQ(server.ip, row.ip);
        EXPECT_EQ(server.port, row.port);
        EXPECT_EQ(server.account, row.account);
        EXPECT_EQ(server.password, row.password);
    }
}

// Each field the store keeps may be as long as its column is declared, not
// one character longer; fields the line does not use are not measured.
TEST(ImportParser, ServerLineFieldLimits)
{
    const QString name260(260, u'名');
    const QString ip100(100, u'a');
    const QString account100(100, u'账');
    const QString password256(256, u'密');
    const struct
    {
        const char* label;
        QString line;
        bool parsed;
    } rows[] = {
        {"every field at its limit", name260 + u' ' + ip100 + u" 22 "_s + account100 + u' ' + password256,
         true},
        {"name one too long", name260 + u"名 10.0.0.1 22 a p"_s, false},
        {"address one too long", u"n "_s + ip100 + u"a 22 a p"_s, false},
        {"account one too long", u"n 10.0.0.1 22 "_s + account100 + u"账 p"_s, false},
        {"password one too long", u"n 10.0.0.1 22 a "_s + password256 + u'密', false},
        // Surrogate pairs count as the two code units the column stores.
        {"name of pairs at the limit", QString::fromUtf16(u"\U0001F600").repeated(130) + u" h"_s, true},
        {"name of pairs over the limit", QString::fromUtf16(u"\U0001F600").repeated(131) + u" h"_s, false},
        {"a long fourth field of four is not taken", u"n 10.0.0.1 22 "_s + QString(1000, u'x'), true},
        {"a long sixth field is ignored", u"n 10.0.0.1 22 a p "_s + QString(1000, u'x'), true},
        {"a long port field takes the default port", u"n 10.0.0.1 "_s + QString(1000, u'9'), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        tagServerItem server;
        server.name = u"old"_s;
        EXPECT_EQ(ParseServerLine(row.line, server), row.parsed);
        if (!row.parsed) {
            EXPECT_EQ(server.name, u"old"_s);
        }
        EXPECT_LE(server.name.size(), kMaxImportNameLength);
        EXPECT_LE(server.ip.size(), kMaxImportFieldLength);
        EXPECT_LE(server.account.size(), kMaxImportFieldLength);
        EXPECT_LE(server.password.size(), kMaxImportPasswordLength);
    }
}
