#include "store/CCredentialCipher.h"

#include "platform/CodePage.h"

#include <mbedtls/base64.h>
#include <mbedtls/md5.h>
#include <mbedtls/xtea.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlockSize = 8;

class XteaContext
{
public:
    explicit XteaContext(const CCredentialCipher::Digest& key)
    {
        mbedtls_xtea_init(&m_context);
        mbedtls_xtea_setup(&m_context, key.data());
    }
    ~XteaContext() { mbedtls_xtea_free(&m_context); }
    XteaContext(const XteaContext&) = delete;
    XteaContext& operator=(const XteaContext&) = delete;

    // CBC over whole blocks; the IV restarts from the key digest every call so
    // equal texts give equal stored values, as existing files expect.
    bool Crypt(int mode, const CCredentialCipher::Digest& key, QByteArray& data)
    {
        unsigned char iv[kBlockSize];
        std::memcpy(iv, key.data(), sizeof(iv));
        QByteArray output(data.size(), Qt::Uninitialized);
        if (mbedtls_xtea_crypt_cbc(&m_context, mode, static_cast<size_t>(data.size()), iv,
                                   reinterpret_cast<const unsigned char*>(data.constData()),
                                   reinterpret_cast<unsigned char*>(output.data())) != 0)
            return false;
        data = std::move(output);
        return true;
    }

private:
    mbedtls_xtea_context m_context;
};

// mbed TLS skips an incomplete last group of four characters without a word;
// RFC 4648 makes that an error, and a plain-text value that happened to decode
// that way would be shown as garbage instead of as itself.
bool HasWholeQuanta(const QByteArray& text)
{
    const auto skipped =
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == ' '; });
    return (text.size() - skipped) % 4 == 0;
}

// Checks and strips PKCS#7 padding.
bool StripPadding(QByteArray& data)
{
    const int count = static_cast<unsigned char>(data.back());
    if (count < 1 || count > kBlockSize || count > data.size())
        return false;
    for (qsizetype i = data.size() - count; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != count)
            return false;
    }
    data.chop(count);
    return true;
}

// ASCII is the same in the ANSI code page; only other text needs iconv, which
// is slow to set up once per value when thousands of rows load.
bool ToAnsiBytes(QStringView text, QByteArray& bytes)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        bytes = text.toLatin1();
        return true;
    }
    return platform::ToAnsi(text, bytes);
}

QString FromAnsiBytes(const QByteArray& bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    return platform::FromAnsi(bytes);
}

} // namespace

bool CCredentialCipher::SetKey(QStringView keyText)
{
    m_digest.fill(0);
    if (keyText.isEmpty())
        return true;
    QByteArray bytes;
    if (!platform::ToAnsi(keyText, bytes))
        return false;
    return mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(bytes.constData()),
                           static_cast<size_t>(bytes.size()), m_digest.data()) == 0;
}

bool CCredentialCipher::Protect(QStringView plain, QString& stored) const
{
    stored.clear();
    if (plain.isEmpty() || plain.contains(QChar(u'\0')))
        return false;
    QByteArray data;
    if (!ToAnsiBytes(plain, data))
        return false;

    const int padding = kBlockSize - static_cast<int>(data.size() % kBlockSize);
    data.append(padding, static_cast<char>(padding));
    if (!XteaContext(m_digest).Crypt(MBEDTLS_XTEA_ENCRYPT, m_digest, data))
        return false;

    size_t needed = 0;
    mbedtls_base64_encode(nullptr, 0, &needed, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<size_t>(data.size()));
    QByteArray encoded(static_cast<qsizetype>(needed), Qt::Uninitialized);
    size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(encoded.data()), needed, &written,
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              static_cast<size_t>(data.size())) != 0)
        return false;
    stored = QString::fromLatin1(encoded.constData(), static_cast<qsizetype>(written));
    return true;
}

bool CCredentialCipher::Unprotect(QStringView stored, QString& plain) const
{
    plain.clear();
    if (stored.isEmpty())
        return false;
    QByteArray text;
    if (!ToAnsiBytes(stored, text))
        return false;
    if (!HasWholeQuanta(text))
        return false;

    // mbed TLS enforces the rest: the alphabet, line breaks (LF or CR LF)
    // skipped, spaces only before a line break or at the end, at most two
    // '=' and nothing after them.
    QByteArray data(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    size_t decoded = 0;
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(data.data()), static_cast<size_t>(data.size()),
                              &decoded, reinterpret_cast<const unsigned char*>(text.constData()),
                              static_cast<size_t>(text.size())) != 0)
        return false;
    data.truncate(static_cast<qsizetype>(decoded));
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        return false;

    if (!XteaContext(m_digest).Crypt(MBEDTLS_XTEA_DECRYPT, m_digest, data))
        return false;
    if (!StripPadding(data))
        return false;
    const qsizetype end = data.indexOf('\0');
    if (end >= 0)
        data.truncate(end);
    plain = FromAnsiBytes(data);
    return true;
}
