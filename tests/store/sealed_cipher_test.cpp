/*
 * Checks SealedValueCipher against fixed known answers and against misuse. A value sealed for one
 * slot must open only in that slot, under that key, unaltered and with its own prefix. Each test
 * builds its cipher from CountingKey, and from FixedNonce where the output must be reproducible;
 * otherwise the cipher draws its own nonces. The shared CCredentialCipher form and the sealed form
 * must refuse each other, and the key check from MakeCheck is tested apart from ordinary values.
 */
#include "store/CCredentialCipher.h"
#include "store/SealedValueCipher.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One reproducible sealing: the nonce, slot and plain text, with the exact stored string they must
// give under CountingKey().
struct KnownAnswer
{
    const char* name;
    const char* nonceHex;
    // Table name, row id and column name the value is bound to; the tests below show a value
    // refused under any other slot.
    ValueSlot slot;
    const char16_t* plain;
    const char* stored;
};

// Computed by make_sealed_known_answers.py (Python's AES-GCM), key bytes 0..31.
const KnownAnswer kKnownAnswers[] = {
    {"ascii",
     "000000000000000000000000",
     {"ServerItem", 1, "password"},
     u"password",
     "$dk1$AAAAAAAAAAAAAAAAft3GrcJD8dnIC6KPCm6ewl2NxJa6HiTq"},
    {"chinese",
     "000102030405060708090a0b",
     {"ServerItem", 7, "account"},
     u"\u7ba1\u7406\u5458",
     "$dk1$AAECAwQFBgcICQoLoKx3/FVjJ4oVpGkmkyqv9OYA3v91gijN4w=="},
    {"emoji",
     "ffffffffffffffffffffffff",
     {"ServerItem", 2147483647, "password"},
     u"pw\U0001f600",
     "$dk1$////////////////SvYfVvg7VwC7a29qU3RKWuXh3iux3Q=="},
    {"check",
     "6465666768696a6b6c6d6e6f",
     {"Protection", 1, "check"},
     u"deskloom key check",
     "$dk1$ZGVmZ2hpamtsbW5vLH6tDRWGOfMeCTqR+gYCmCGp5Y+T4K+sX70IwujZau6HsQ=="},
};

// Key bytes run first, first+1 and so on, and the cast wraps past 255. The default gives 0..31 as
// in the known answers, while CountingKey(1) differs in every byte and serves as the wrong key.
SecretKey CountingKey(std::uint8_t first = 0)
{
    SecretKey::Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return SecretKey(bytes);
}

// Hands out exactly the given bytes. A request for any other length returns false, and a false
// return makes Protect fail (see noRandom below).
SealedValueCipher::NonceSource FixedNonce(const QByteArray& nonce)
{
    return [nonce](std::uint8_t* out, std::size_t size) {
        if (static_cast<std::size_t>(nonce.size()) != size)
            return false;
        std::memcpy(out, nonce.constData(), size);
        return true;
    };
}

const ValueSlot kSlot{"ServerItem", 3, "password"};
const QString kPrefix = QStringLiteral("$dk1$");

TEST(SealedValueCipher, MatchesIndependentImplementation)
{
    for (const KnownAnswer& row : kKnownAnswers) {
        SCOPED_TRACE(row.name);
        // The fixed nonce makes Protect deterministic, so its output can be compared with the
        // independent result character for character.
        const SealedValueCipher cipher(CountingKey(), FixedNonce(QByteArray::fromHex(row.nonceHex)));
        QString stored;
        ASSERT_TRUE(cipher.Protect(QString::fromUtf16(row.plain), row.slot, stored));
        EXPECT_EQ(stored, QString::fromLatin1(row.stored));

        // Opened with the system's nonces: opening does not depend on them.
        QString plain;
        ASSERT_TRUE(
            SealedValueCipher(CountingKey()).Unprotect(QString::fromLatin1(row.stored), row.slot, plain));
        EXPECT_EQ(plain, QString::fromUtf16(row.plain));
    }
}

TEST(SealedValueCipher, EveryValueGetsAFreshNonce)
{
    const SealedValueCipher cipher(CountingKey());
    QString first;
    QString second;
    ASSERT_TRUE(cipher.Protect(u"same", kSlot, first));
    ASSERT_TRUE(cipher.Protect(u"same", kSlot, second));
    EXPECT_NE(first, second);
    // After the five-character prefix, the 12-byte nonce encodes to exactly 16 Base64 characters,
    // so this compares the nonces alone.
    EXPECT_NE(first.mid(5, 16), second.mid(5, 16)); // the nonce leads the Base64
    for (const QString& stored : {first, second}) {
        QString plain;
        EXPECT_TRUE(cipher.Unprotect(stored, kSlot, plain));
        EXPECT_EQ(plain, u"same");
    }
}

TEST(SealedValueCipher, RefusesAValueAnywhereButItsOwnSlot)
{
    const SealedValueCipher cipher(CountingKey());
    QString stored;
    ASSERT_TRUE(cipher.Protect(u"secret", kSlot, stored));
    const struct
    {
        const char* name;
        ValueSlot slot;
    } others[] = {
        {"another row", {"ServerItem", 4, "password"}},
        {"row id with the same low digits", {"ServerItem", 33, "password"}},
        {"the account column", {"ServerItem", 3, "account"}},
        {"another table", {"GroupItem", 3, "password"}},
        {"the key check", {"Protection", 1, "check"}},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        // Seeded so the test sees that a refused Unprotect clears its output instead of leaving
        // old text.
        QString plain = QStringLiteral("previous");
        EXPECT_FALSE(cipher.Unprotect(stored, other.slot, plain));
        EXPECT_TRUE(plain.isEmpty());
    }
}

TEST(SealedValueCipher, RefusesTamperedValuesAndOtherKeys)
{
    const SealedValueCipher cipher(CountingKey());
    QString stored;
    ASSERT_TRUE(cipher.Protect(u"secret", kSlot, stored));
    const QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());

    // Every bit of nonce, cipher text and tag counts.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        for (int bit : {0, 7}) {
            QByteArray changed = raw;
            // Only one bit differs from the sealed bytes; re-encoding it to Base64 keeps the
            // prefix and form valid otherwise.
            changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
            QString plain;
            EXPECT_FALSE(cipher.Unprotect(kPrefix + QString::fromLatin1(changed.toBase64()), kSlot, plain))
                << "byte " << i << " bit " << bit;
        }
    }
    // Each entry breaks the form in one way. 28 bytes is the 12-byte nonce plus a 16-byte tag with
    // no cipher text, and the bare prefix has no payload.
    const QString broken[] = {
        kPrefix + QString::fromLatin1(raw.left(raw.size() - 1).toBase64()), // tag cut short
        kPrefix + QString::fromLatin1(raw.left(28).toBase64()),             // no cipher text at all
        kPrefix + QString::fromLatin1((raw + 'x').toBase64()),              // a byte added
        QStringLiteral("$dk2$") + stored.mid(5),                            // a version to come
        stored.mid(1),                                                      // prefix damaged
        stored + QLatin1Char('*'),                                          // outside the alphabet
        kPrefix,
    };
    for (const QString& value : broken) {
        QString plain;
        EXPECT_FALSE(cipher.Unprotect(value, kSlot, plain)) << value.toStdString();
    }
    QString plain;
    EXPECT_FALSE(SealedValueCipher(CountingKey(1)).Unprotect(stored, kSlot, plain));
}

TEST(SealedValueCipher, CannotBeMistakenForTheSharedForm)
{
    CCredentialCipher shared;
    ASSERT_TRUE(shared.SetKey(u"rdp-Tq9Bn!eW2%vKj7Ps^Dz4_Gc6Lm+Ry8#H"));
    const SealedValueCipher sealed(CountingKey());
    // The last text is the sealed prefix itself, so even a plain text shaped like it must not let
    // the shared form pass IsSealed.
    for (const char16_t* text : {u"password", u"12345678", u"\u7ba1\u7406\u5458", u"$dk1$"}) {
        QString sharedForm;
        ASSERT_TRUE(shared.Protect(QString::fromUtf16(text), sharedForm));
        EXPECT_FALSE(SealedValueCipher::IsSealed(sharedForm));
        QString plain;
        EXPECT_FALSE(sealed.Unprotect(sharedForm, kSlot, plain));

        QString sealedForm;
        ASSERT_TRUE(sealed.Protect(QString::fromUtf16(text), kSlot, sealedForm));
        EXPECT_TRUE(SealedValueCipher::IsSealed(sealedForm));
        EXPECT_FALSE(shared.Unprotect(sealedForm, plain));
    }
    // IsSealed does not go by the prefix alone; what follows must look like a sealed payload.
    EXPECT_FALSE(SealedValueCipher::IsSealed(u"$dk1$ plain words"));
}

TEST(SealedValueCipher, RefusesWhatTheSharedFormCannotCarry)
{
    const SealedValueCipher cipher(CountingKey());
    // Seeded so the final check shows that each refused Protect empties its output.
    QString stored = QStringLiteral("previous");
    EXPECT_FALSE(cipher.Protect(QString(), kSlot, stored));
    EXPECT_FALSE(cipher.Protect(QString::fromUtf16(u"pass\0word", 9), kSlot, stored));
    EXPECT_FALSE(cipher.Protect(QString(QChar(0xD800)), kSlot, stored)); // lone surrogate
    EXPECT_TRUE(stored.isEmpty());

    // A nonce source that always fails: Protect must then fail rather than seal without a fresh
    // nonce.
    const SealedValueCipher noRandom(CountingKey(), [](std::uint8_t*, std::size_t) { return false; });
    EXPECT_FALSE(noRandom.Protect(u"password", kSlot, stored));
}

TEST(SealedValueCipher, KeyCheckTellsTheRightKey)
{
    QString check;
    ASSERT_TRUE(SealedValueCipher(CountingKey()).MakeCheck(check));
    EXPECT_TRUE(SealedValueCipher(CountingKey()).OpensCheck(check));
    EXPECT_FALSE(SealedValueCipher(CountingKey(1)).OpensCheck(check));
    EXPECT_FALSE(SealedValueCipher(CountingKey()).OpensCheck(QString()));
    // A value sealed for a server is no check, even under the right key.
    QString value;
    ASSERT_TRUE(SealedValueCipher(CountingKey()).Protect(u"deskloom key check", kSlot, value));
    // Same text as the check known answer but bound to a server slot, so a value only counts as a
    // check when it is also sealed for the check's slot.
    EXPECT_FALSE(SealedValueCipher(CountingKey()).OpensCheck(value));
}

} // namespace
