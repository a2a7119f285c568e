/*
 * Tests CCredentialCipher, which turns a password into stored Base64 text under a key and back
 * again. Known answers computed elsewhere pin the exact output for ASCII, multi-byte and emoji
 * text and for several keys. Other tests check the key digest, the block count for eight bytes of
 * input, round trips of long and unusual text, refusal of empty or unconvertible input, and the
 * strict decoding rules Unprotect applies before it decrypts.
 */
#include "store/CCredentialCipher.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

// Each row holds a key, a plain text and the exact stored text Protect must produce for them.
struct KnownAnswer
{
    const char* name;
    const char16_t* key;
    const char16_t* plain;
    const char* stored;
};

// Computed by make_known_answers.py (its own MD5/XTEA/Base64), not by this code.
const KnownAnswer kKnownAnswers[] = {
    {"ascii", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"password",
     "TiWIxOefC5sT4ncdVnNemS=="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"eight bytes", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"12345678",
     "ttB0ZYK2Y4Rw5nMvEIWAkg=="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"seven bytes", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"1234567",
     "pChnhE8RmRw="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"sixteen bytes", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"Admin@2024!abcde",
     "5fOXpBmhakhEMk6+PyC11Bu9420qqAA8"}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"chinese", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"\u5BC6\u7801\u6D4B\u8BD5\u4E2D\u6587",
     "rcLp22lCR4tcE2ngJVbGhA=="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"chinese four", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"\u7BA1\u7406\u5458\u5E10",
     "7TUdBz5q4LyNgHwHB0x0dA=="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"mixed", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"Administrator\u7BA1\u7406",
     "fo0Vxt5O7ZgobyAIOLKHG2Ifs381ev4K"}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"emoji", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"pw\U0001F600",
     "0eMYNaohwHI="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"quotes", u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H", u"a'b\"c[d]",
     "IuhxHCfI36mRrP1YWNJJcQ=="}, // md5(key) b54eedc6321f0de3e1aad8815f37bbfe
    {"other key", u"another key", u"password",
     "SXzBrdle21uoEgVKMvG01g=="}, // md5(key) c4fa5c6f4017c4f910e0ea54e603fb15
    {"chinese key", u"\u94A5\u5319-key", u"password",
     "ZFNuMgjYMvz4zJKb5dTx1Q=="},                                // md5(key) d2312b9e0f94bd7804bd5ce981d6e011
    {"empty key", u"", u"password", "F+afmHu3/l1MoZBwZZj+yz=="}, // md5(key) 00000000000000000000000000000000
};

// EXPECT_TRUE only records a refused key, so the calling test goes on with the cipher it gets
// back.
CCredentialCipher CipherWithKey(const char16_t* key)
{
    CCredentialCipher cipher;
    EXPECT_TRUE(cipher.SetKey(QString::fromUtf16(key)));
    return cipher;
}

TEST(CredentialCipher, ProtectMatchesIndependentImplementation)
{
    // Each row must give its exact stored text and decrypt back to the plain text, which shows
    // that the output is fixed for a given key and input.
    for (const KnownAnswer& row : kKnownAnswers) {
        SCOPED_TRACE(row.name);
        const CCredentialCipher cipher = CipherWithKey(row.key);
        QString stored;
        // ASSERT ends the whole test at the first row that cannot be protected, since its
        // comparisons would mean nothing.
        ASSERT_TRUE(cipher.Protect(QString::fromUtf16(row.plain), stored));
        EXPECT_EQ(stored, QString::fromLatin1(row.stored));

        QString plain;
        ASSERT_TRUE(cipher.Unprotect(stored, plain));
        EXPECT_EQ(plain, QString::fromUtf16(row.plain));
    }
}

TEST(CredentialCipher, KeyDigestIsMd5OfTheAnsiKeyText)
{
    const auto hex = [](const CCredentialCipher& c) {
        // Reads the 16-byte digest and shows it as 32 hex digits.
        return QByteArray(reinterpret_cast<const char*>(c.KeyDigest().data()), 16).toHex();
    };
    EXPECT_EQ(hex(CipherWithKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H")),
              "b54eedc6321f0de3e1aad8815f37bbfe");
    // A non-ASCII key also exercises the text conversion that comes before hashing.
    EXPECT_EQ(hex(CipherWithKey(u"\u94A5\u5319-key")), "d2312b9e0f94bd7804bd5ce981d6e011");
    EXPECT_EQ(hex(CipherWithKey(u"")), QByteArray(32, '0'));
}

TEST(CredentialCipher, EightAnsiBytesGiveTwoBlocks)
{
    // Eight bytes get a whole block of padding: 16 cipher bytes, 24 characters.
    const CCredentialCipher cipher = CipherWithKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");
    for (const char16_t* plain : {u"12345678", u"\u7BA1\u7406\u5458\u5E10"}) {
        QString stored;
        ASSERT_TRUE(cipher.Protect(QString::fromUtf16(plain), stored));
        // 16 bytes in Base64 take ceil(16 / 3) * 4 = 24 characters, the last two being '='.
        EXPECT_EQ(stored.size(), 24);
        EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()).size(), 16);
    }
}

TEST(CredentialCipher, LongAndUnusualTextsRoundTrip)
{
    const CCredentialCipher cipher = CipherWithKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");
    // 10000 characters test long input, and the third text mixes emoji with SQL-style quoting.
    const QString texts[] = {
        QString(10000, QLatin1Char('x')), QString(10000, QChar(0x5BC6)),
        QString::fromUtf16(u"\U0001F600\U0001F680 '\"[]); DROP TABLE [ServerItem];--"),
        QString::fromUtf16(u"\u00E9\u00FC\u00DF\u20AC"), // Latin letters and the euro sign
    };
    for (const QString& text : texts) {
        QString stored;
        ASSERT_TRUE(cipher.Protect(text, stored));
        // The stored text must stay on one line even when it is long.
        EXPECT_FALSE(stored.contains(QLatin1Char('\n')));
        QString plain;
        ASSERT_TRUE(cipher.Unprotect(stored, plain));
        EXPECT_EQ(plain, text);
    }
}

TEST(CredentialCipher, EmptyAndUnconvertibleTextsFail)
{
    const CCredentialCipher cipher = CipherWithKey(u"k");
    // out starts non-empty to show that a failed Protect clears it.
    QString out = QStringLiteral("previous");
    EXPECT_FALSE(cipher.Protect(QString(), out));
    EXPECT_TRUE(out.isEmpty());
    // A lone surrogate cannot be converted, so Protect refuses it.
    EXPECT_FALSE(cipher.Protect(QString(QChar(0xD800)), out)); // lone surrogate
    // The stored form cannot carry U+0000: reading it back would cut there.
    EXPECT_FALSE(cipher.Protect(QString::fromUtf16(u"pass\0word", 9), out));
    EXPECT_FALSE(cipher.Protect(QString(QChar(0)), out));
    EXPECT_TRUE(out.isEmpty());
    // Empty stored text is refused too.
    EXPECT_FALSE(cipher.Unprotect(QString(), out));
}

struct DecodeCase
{
    const char* name;
    const char* stored;
    bool accepted;
};

// "TiWIxOefC5sT4ncdVnNemS==" is "password" under the default key.
const DecodeCase kDecodeCases[] = {
    {"plain", "TiWIxOefC5sT4ncdVnNemS==", true},
    {"line feeds skipped", "TiKNvTpf\nK1xO4ghl\nYiSlpQ==\n", true},
    {"CR LF skipped", "TiKNvTpfK1xO\r\n4ghlYiSlpQ==\r\n", true},
    {"spaces before a line break", "TiKNvTpfK1xO  \n4ghlYiSlpQ==", true},
    {"spaces at the end", "TiWIxOefC5sT4ncdVnNemS==   ", true},
    {"space inside a line", "TiKNvTpf K1xO4ghlYiSlpQ==", false},
    {"space at the start", " TiWIxOefC5sT4ncdVnNemS==", false},
    {"lone CR", "TiKNvTpfK1xO\r4ghlYiSlpQ==", false},
    {"tab", "TiWIxOefC5sT4ncdVnNemS==\t", false},
    {"outside the alphabet", "TiKNvTpfK1xO4ghlYiSlpQ-_", false},
    {"data after '='", "TiKNvTpfK1xO4ghlYiSl=Q==", false},
    {"three '='", "TiKNvTpfK1xO4ghlYiSlp===", false},
    {"empty decoding", "\n", false},
    {"spaces only", "   ", false},
    {"not whole blocks", "TiKNvTpfK1xO4ghl", false},
    {"incomplete last group", "TiKNvTpfK1xO4ghlYiSlpQ", false},
    // "Admin@2024!abcde" with two stray characters: mbed TLS alone drops them.
    {"stray characters after whole groups", "5fOXpBmhakhEMk6+PyC11Bu9420qqAA8AB", false},
    {"non-ASCII", "TiKNvTpfK1xO4ghlYiSlpQ\xC3\xA9=", false},
};

// Line breaks may be LF or CRLF, and spaces may sit only right before a break or at the end.
// Everything else in the table is refused. Every accepted row decodes to "password", and every
// refused row must leave plain empty.
TEST(CredentialCipher, UnprotectDecodingRules)
{
    const CCredentialCipher cipher = CipherWithKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");
    for (const DecodeCase& row : kDecodeCases) {
        SCOPED_TRACE(row.name);
        QString plain;
        EXPECT_EQ(cipher.Unprotect(QString::fromUtf8(row.stored), plain), row.accepted);
        EXPECT_EQ(plain, row.accepted ? QStringLiteral("password") : QString());
    }
}

TEST(CredentialCipher, PlainTextThatLooksLikeBase64IsRejected)
{
    // 32 letters and digits decode to three whole blocks; only the padding
    // check tells them from a protected value. Likewise a value protected
    // under another key.
    const CCredentialCipher cipher = CipherWithKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H");
    QString plain;
    EXPECT_FALSE(cipher.Unprotect(QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"), plain));
    // This is the same plain text protected under another key. Decrypting it with this key must
    // fail instead of returning other text.
    EXPECT_FALSE(cipher.Unprotect(QStringLiteral("SXzBrdle21uoEgVKMvG01g=="), plain)); // "other key"
}

} // namespace
