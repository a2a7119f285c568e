/*
 * Implements mRemoteNG's protected text with mbed TLS. DeriveKey runs PBKDF2-HMAC-SHA1 into a
 * 32-byte key and SetKey loads it as an AES-256 key into a GCM context. Decrypt splits the Base64
 * payload into salt, nonce, cipher text and tag and opens it with the salt as associated data.
 * KeyCache sits between Decrypt and DeriveKey, so one read reuses keys and stays within an
 * iteration budget; Encrypt derives directly, with no cache.
 */
#include "migrate/MremotengCipher.h"

#include <mbedtls/gcm.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include <array>

namespace mremoteng {
namespace {

constexpr qsizetype kSaltSize = 16;
constexpr qsizetype kNonceSize = 16;
constexpr qsizetype kTagSize = 16;
constexpr qsizetype kKeySize = std::tuple_size_v<Key>;

// Holds an mbed TLS context for one call and frees it however the call ends.
template <typename Context, void (*Init)(Context*), void (*Free)(Context*)> class Scoped
{
public:
    Scoped() { Init(&m_context); }
    ~Scoped() { Free(&m_context); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    Context* get() { return &m_context; }

private:
    Context m_context;
};
using MdContext = Scoped<mbedtls_md_context_t, mbedtls_md_init, mbedtls_md_free>;
using GcmContext = Scoped<mbedtls_gcm_context, mbedtls_gcm_init, mbedtls_gcm_free>;

const unsigned char* Bytes(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Counts outside 1 to kMaxIterations are refused before any work. The final 1 given to
// mbedtls_md_setup selects HMAC, which PBKDF2 needs. Any mbed TLS failure yields no key.
std::optional<Key> DeriveKey(const QString& password, QByteArrayView salt, int iterations)
{
    if (iterations < 1 || iterations > kMaxIterations)
        return std::nullopt;
    const QByteArray secret = password.toUtf8();
    MdContext md;
    Key key{};
    if (mbedtls_md_setup(md.get(), mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1) != 0 ||
        mbedtls_pkcs5_pbkdf2_hmac(md.get(), Bytes(secret), static_cast<size_t>(secret.size()), Bytes(salt),
                                  static_cast<size_t>(salt.size()), static_cast<unsigned int>(iterations),
                                  kKeySize, key.data()) != 0)
        return std::nullopt;
    return key;
}

bool SetKey(GcmContext& gcm, const Key& key)
{
    // The key length is given in bits: 32 bytes times 8 is 256.
    return mbedtls_gcm_setkey(gcm.get(), MBEDTLS_CIPHER_ID_AES, key.data(), kKeySize * 8) == 0;
}

} // namespace

// Wipes every cached key before the map frees its memory.
KeyCache::~KeyCache()
{
    for (auto& [id, key] : m_keys)
        mbedtls_platform_zeroize(key.data(), key.size());
}

std::optional<Key> KeyCache::Derive(const QString& password, QByteArrayView salt, int iterations)
{
    // The salt has a fixed size and the count four bytes: the rest is the password.
    QByteArray id = salt.toByteArray();
    id.append(reinterpret_cast<const char*>(&iterations), sizeof iterations);
    id.append(password.toUtf8());
    // The lookup comes before the range and budget checks, so a key already derived is returned
    // even after the budget is spent.
    if (const auto found = m_keys.find(id); found != m_keys.end())
        return found->second;
    if (iterations < 1 || iterations > kMaxIterations)
        return std::nullopt;
    // The budget is tested here and spent only below. With the default 20,000,000 and a count of
    // 1,000, twenty thousand derivations fit. The first one that no longer fits sets the exhausted
    // flag for the rest of the read.
    if (iterations > m_budget) {
        m_exhausted = true;
        return std::nullopt;
    }
    const auto key = DeriveKey(password, salt, iterations);
    if (!key)
        return std::nullopt;
    // Only a successful derivation spends budget and is remembered.
    m_budget -= iterations;
    ++m_derivations;
    m_keys.emplace(std::move(id), *key);
    return key;
}

std::optional<QByteArray> Decrypt(QByteArrayView base64, const QString& password, int iterations)
{
    // A single call gets a fresh cache with the default budget, so nothing is reused between
    // calls.
    KeyCache keys;
    return Decrypt(base64, password, iterations, keys);
}

std::optional<QByteArray> Decrypt(QByteArrayView base64, const QString& password, int iterations,
                                  KeyCache& keys)
{
    // Surrounding white space is dropped, and any invalid Base64 character rejects the text rather
    // than being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // At least 48 bytes are needed for salt, nonce and tag; exactly 48 leaves an empty cipher
    // text.
    if (!decoded || decoded.decoded.size() < kSaltSize + kNonceSize + kTagSize)
        return std::nullopt;
    const QByteArrayView data(decoded.decoded);
    const QByteArrayView salt = data.first(kSaltSize);
    const QByteArrayView nonce = data.sliced(kSaltSize, kNonceSize);
    const QByteArrayView sealed =
        data.sliced(kSaltSize + kNonceSize, data.size() - kSaltSize - kNonceSize - kTagSize);
    const QByteArrayView tag = data.last(kTagSize);
    const auto key = keys.Derive(password, salt, iterations);
    GcmContext gcm;
    if (!key || !SetKey(gcm, *key))
        return std::nullopt;
    QByteArray plain(sealed.size(), Qt::Uninitialized);
    // A tag mismatch, as from a wrong password or an altered byte, fails here and no plain text is
    // returned.
    if (mbedtls_gcm_auth_decrypt(gcm.get(), static_cast<size_t>(sealed.size()), Bytes(nonce), kNonceSize,
                                 Bytes(salt), kSaltSize, Bytes(tag), kTagSize, Bytes(sealed),
                                 reinterpret_cast<unsigned char*>(plain.data())) != 0)
        return std::nullopt;
    return plain;
}

QByteArray Encrypt(QByteArrayView plain, const QString& password, QByteArrayView salt, QByteArrayView nonce,
                   int iterations)
{
    if (salt.size() != kSaltSize || nonce.size() != kNonceSize)
        return {};
    const auto key = DeriveKey(password, salt, iterations);
    GcmContext gcm;
    if (!key || !SetKey(gcm, *key))
        return {};
    QByteArray sealed(plain.size(), Qt::Uninitialized);
    std::array<unsigned char, kTagSize> tag{};
    if (mbedtls_gcm_crypt_and_tag(gcm.get(), MBEDTLS_GCM_ENCRYPT, static_cast<size_t>(plain.size()),
                                  Bytes(nonce), kNonceSize, Bytes(salt), kSaltSize, Bytes(plain),
                                  reinterpret_cast<unsigned char*>(sealed.data()), kTagSize, tag.data()) != 0)
        return {};
    // Laid out the way Decrypt reads it: salt, nonce, cipher text, then the tag.
    QByteArray data = salt.toByteArray() + nonce.toByteArray() + sealed;
    data.append(reinterpret_cast<const char*>(tag.data()), kTagSize);
    return data.toBase64();
}

} // namespace mremoteng
