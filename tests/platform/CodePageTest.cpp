#include "platform/CodePage.h"

#include <gtest/gtest.h>

using platform::FromAnsi;
using platform::ToAnsi;

TEST(CodePage, GbkCharactersUseTheirCp936Bytes)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("administrator"), "administrator"},
        {QString::fromUtf8("中文"), "\xD6\xD0\xCE\xC4"},
        {QString::fromUtf8("默认分组"), "\xC4\xAC\xC8\xCF\xB7\xD6\xD7\xE9"},
        {QString::fromUtf8("\u20AC5 \u20AC"), "\x80"
                                              "5 \x80"}, // the Windows code page's single-byte euro
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        QByteArray out("junk");
        ASSERT_TRUE(ToAnsi(c.text, out)) << c.text.toStdString();
        EXPECT_EQ(out, c.bytes) << c.text.toStdString();
        EXPECT_EQ(FromAnsi(c.bytes), c.text);
    }
}

TEST(CodePage, CharactersOutsideGbkSurviveTheRoundTrip)
{
    // GBK has no emoji; they must not silently become '?'.
    const QString text = QString::fromUtf8("p\xF0\x9F\x98\x80ss中");
    QByteArray bytes;
    ASSERT_TRUE(ToAnsi(text, bytes));
    EXPECT_FALSE(bytes.contains('?'));
    EXPECT_EQ(FromAnsi(bytes), text);
}

TEST(CodePage, BadInputIsReportedOrReplaced)
{
    QByteArray out;
    EXPECT_FALSE(ToAnsi(QString(QChar(0xD800)), out)); // unpaired surrogate
    EXPECT_TRUE(out.isEmpty());

    // A lead byte cut at the end, and a byte that starts no sequence.
    EXPECT_EQ(FromAnsi(QByteArray("ab\xD6")), QString::fromUtf8("ab\uFFFD"));
    EXPECT_EQ(FromAnsi(QByteArray("a\xFF"
                                  "b")),
              QString::fromUtf8("a\uFFFDb"));
    // Longer than one conversion chunk.
    QByteArray big(20000, 'x');
    EXPECT_EQ(FromAnsi(big).size(), 20000);
}
