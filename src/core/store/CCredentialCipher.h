#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// Turns accounts and passwords into the text stored in the database and back:
// ANSI (CP936) bytes, PKCS#7 padding, XTEA-CBC under the MD5 digest of a key
// text (the first 8 digest bytes are the IV of every value), Base64. Files
// written by the Windows version of the program hold exactly this form.
// Thread-safe once the key is set: every call keeps its state to itself.
class CCredentialCipher
{
public:
    using Digest = std::array<std::uint8_t, 16>;

    // Digest of the key text in the ANSI code page; an empty key (or one that
    // cannot be converted, reported by false) leaves the digest all zero.
    bool SetKey(QStringView keyText);
    const Digest& KeyDigest() const { return m_digest; }

    // An empty text fails, and so does one holding U+0000: the stored form
    // ends a value at its first zero byte (readers of existing files cut it
    // there), so it would come back as a different text.
    bool Protect(QStringView plain, QString& stored) const;
    // Fails for anything Protect cannot have produced under this key (not
    // Base64, a length that is no whole number of blocks, broken padding),
    // so that callers can keep such a value as it is.
    bool Unprotect(QStringView stored, QString& plain) const;

private:
    Digest m_digest{};
};
