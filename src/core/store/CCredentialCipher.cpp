#include "store/CCredentialCipher.h"

#include "platform/CodePage.h"

#include <mbedtls/base64.h>
#include <mbedtls/md5.h>
#include <mbedtls/xtea.h>

#include <QByteArrayView>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlockSize = 8;

// Stored values are short (a Windows password is at most 256 characters), so
// their bytes stay on the stack: thousands of them load at start-up.
using Bytes = QVarLengthArray<char, 512>;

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
    bool Crypt(int mode, const CCredentialCipher::Digest& key, const Bytes& input, Bytes& output)
    {
        unsigned char iv[kBlockSize];
        std::memcpy(iv, key.data(), sizeof(iv));
        output.resize(input.size());
        return mbedtls_xtea_crypt_cbc(&m_context, mode, static_cast<size_t>(input.size()), iv,
                                      reinterpret_cast<const unsigned char*>(input.constData()),
                                      reinterpret_cast<unsigned char*>(output.data())) == 0;
    }

private:
    mbedtls_xtea_context m_context;
};

// mbed TLS skips an incomplete last group of four characters without a word;
// RFC 4648 makes that an error, and a plain-text value that happened to decode
// that way would be shown as garbage instead of as itself.
bool HasWholeQuanta(const Bytes& text)
{
    const auto skipped =
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == ' '; });
    return (text.size() - skipped) % 4 == 0;
}

// Checks and strips PKCS#7 padding.
bool StripPadding(Bytes& data)
{
    const int count = static_cast<unsigned char>(data.back());
    if (count < 1 || count > kBlockSize || count > data.size())
        return false;
    for (qsizetype i = data.size() - count; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != count)
            return false;
    }
    data.resize(data.size() - count);
    return true;
}

// ASCII is the same in the ANSI code page; only other text needs iconv, which
// is slow to set up once per value when thousands of rows load.
bool ToAnsiBytes(QStringView text, Bytes& bytes)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        bytes.resize(text.size());
        std::transform(text.begin(), text.end(), bytes.begin(),
                       [](QChar c) { return static_cast<char>(c.unicode()); });
        return true;
    }
    QByteArray converted;
    if (!platform::ToAnsi(text, converted))
        return false;
    bytes.resize(converted.size());
    std::copy(converted.begin(), converted.end(), bytes.begin());
    return true;
}

QString FromAnsiBytes(QByteArrayView bytes)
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
    Bytes data;
    if (!ToAnsiBytes(plain, data))
        return false;

    const int padding = kBlockSize - static_cast<int>(data.size() % kBlockSize);
    data.insert(data.end(), padding, static_cast<char>(padding));
    Bytes cipher;
    if (!XteaContext(m_digest).Crypt(MBEDTLS_XTEA_ENCRYPT, m_digest, data, cipher))
        return false;

    size_t needed = 0;
    mbedtls_base64_encode(nullptr, 0, &needed, reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<size_t>(cipher.size()));
    Bytes encoded(static_cast<qsizetype>(needed));
    size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(encoded.data()), needed, &written,
                              reinterpret_cast<const unsigned char*>(cipher.constData()),
                              static_cast<size_t>(cipher.size())) != 0)
        return false;
    stored = QString::fromLatin1(encoded.constData(), static_cast<qsizetype>(written));
    return true;
}

bool CCredentialCipher::Unprotect(QStringView stored, QString& plain) const
{
    plain.clear();
    if (stored.isEmpty())
        return false;
    Bytes text;
    if (!ToAnsiBytes(stored, text))
        return false;
    if (!HasWholeQuanta(text))
        return false;

    // mbed TLS enforces the rest: the alphabet, line breaks (LF or CR LF)
    // skipped, spaces only before a line break or at the end, at most two
    // '=' and nothing after them.
    Bytes data(text.size() / 4 * 3 + 3);
    size_t decoded = 0;
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(data.data()), static_cast<size_t>(data.size()),
                              &decoded, reinterpret_cast<const unsigned char*>(text.constData()),
                              static_cast<size_t>(text.size())) != 0)
        return false;
    data.resize(static_cast<qsizetype>(decoded));
    if (data.isEmpty() || data.size() % kBlockSize != 0)
        return false;

    Bytes clear;
    if (!XteaContext(m_digest).Crypt(MBEDTLS_XTEA_DECRYPT, m_digest, data, clear))
        return false;
    if (!StripPadding(clear))
        return false;
    const auto end = std::find(clear.begin(), clear.end(), '\0');
    plain = FromAnsiBytes(QByteArrayView(clear.begin(), end));
    return true;
}
