/*
 * Seals and opens values with AES-GCM through mbedtls. Protect copies the text as UTF-8 into a
 * buffer that is wiped on exit and takes a nonce from the injected source. It encrypts with the
 * slot's "table/row/column" as associated data and stores the prefix plus the Base64 of nonce,
 * cipher text and tag. Unprotect runs Decode to check the prefix and the layout, then decrypts and
 * checks the tag into another wiped buffer. Each call builds its own GCM context from the kept
 * key, so calls share no mutable state.
 */
#include "store/SealedValueCipher.h"

#include <mbedtls/gcm.h>
#include <mbedtls/platform_util.h>

#include <QByteArray>

#include <sys/random.h>

namespace {

const QLatin1StringView kPrefix("$dk1$");
// Every sealed value is 28 bytes longer than its UTF-8. A 5-byte value becomes 33 raw bytes, which
// are 44 Base64 characters after the prefix.
constexpr std::size_t kOverhead = SealedValueCipher::kNonceSize + SealedValueCipher::kTagSize;
// The check has a slot of its own, and the slot is authenticated. A value sealed for any other
// slot therefore does not pass as the check.
const ValueSlot kCheckSlot{"Protection", 1, "check"};
constexpr QStringView kCheckText = u"deskloom key check";

// A byte buffer that is wiped before its memory goes back.
class WipedBytes
{
public:
    explicit WipedBytes(qsizetype size = 0) : m_bytes(size, '\0') {}
    ~WipedBytes() { Wipe(); }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    // Takes over `bytes` (which must not be shared) and leaves it empty.
    void Adopt(QByteArray& bytes)
    {
        // The old content is wiped first, and the swap then hands that wiped buffer to the caller.
        // The plain bytes are left only in m_bytes.
        Wipe();
        m_bytes.swap(bytes);
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    const QByteArray& bytes() const { return m_bytes; }
    std::size_t size() const { return static_cast<std::size_t>(m_bytes.size()); }

private:
    // mbedtls_platform_zeroize is used instead of memset so that the compiler cannot drop the
    // clearing of memory about to be freed.
    void Wipe() { mbedtls_platform_zeroize(m_bytes.data(), static_cast<size_t>(m_bytes.size())); }

    QByteArray m_bytes;
};

class GcmContext
{
public:
    explicit GcmContext(const SecretKey& key)
    {
        // The context is initialised before setkey, so the destructor's free is valid even when
        // setkey fails. In that case m_ready stays false, and both callers check ready() before
        // encrypting.
        mbedtls_gcm_init(&m_context);
        m_ready = mbedtls_gcm_setkey(&m_context, MBEDTLS_CIPHER_ID_AES, key.bytes().data(),
                                     static_cast<unsigned>(SecretKey::kSize * 8)) == 0;
    }
    ~GcmContext() { mbedtls_gcm_free(&m_context); }
    GcmContext(const GcmContext&) = delete;
    GcmContext& operator=(const GcmContext&) = delete;

    bool ready() const { return m_ready; }
    mbedtls_gcm_context* get() { return &m_context; }

private:
    mbedtls_gcm_context m_context;
    bool m_ready = false;
};

QByteArray AssociatedData(const ValueSlot& slot)
{
    // For example, {"Protection", 1, "check"} gives "Protection/1/check", so the same cipher text
    // fails under any other table, row or column.
    return QByteArray(slot.table) + '/' + QByteArray::number(slot.rowId) + '/' + QByteArray(slot.column);
}

// The nonce, cipher text and tag of a sealed value; false when the text is
// not in the form.
bool Decode(QStringView stored, QByteArray& raw)
{
    if (!stored.startsWith(kPrefix))
        return false;
    const QStringView body = stored.mid(kPrefix.size());
    // toLatin1 keeps only characters up to U+00FF exact. Rejecting anything non-ASCII first means
    // no character can turn into a different byte before Base64 decoding.
    for (QChar c : body) {
        if (c.unicode() >= 0x80)
            return false;
    }
    auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // At least one cipher byte is required. Exactly 28 bytes would be an empty value, which
    // Protect never produces, and this check also keeps Unprotect's length subtraction from going
    // below zero.
    if (!decoded || static_cast<std::size_t>(decoded.decoded.size()) <= kOverhead)
        return false;
    raw = std::move(decoded.decoded);
    return true;
}

} // namespace

SealedValueCipher::SealedValueCipher(const SecretKey& key, NonceSource nonces)
    : m_key(key), m_nonces(std::move(nonces))
{}

SealedValueCipher::NonceSource SealedValueCipher::SystemNonces()
{
    return [](std::uint8_t* nonce, std::size_t size) {
        // A short read or -1 on error both count as failure, so no partly filled nonce is used.
        return ::getrandom(nonce, size, 0) == static_cast<ssize_t>(size);
    };
}

bool SealedValueCipher::IsSealed(QStringView stored)
{
    QByteArray raw;
    // Only the form is checked; no key is used.
    return Decode(stored, raw);
}

bool SealedValueCipher::Protect(QStringView plain, const ValueSlot& slot, QString& stored) const
{
    stored.clear();
    // A lone surrogate would not survive the round trip through UTF-8, so invalid UTF-16 is
    // refused here.
    if (plain.isEmpty() || plain.contains(QChar(u'\0')) || !plain.isValidUtf16())
        return false;
    WipedBytes clear;
    QByteArray utf8 = plain.toUtf8();
    clear.Adopt(utf8);

    // The layout is nonce | cipher | tag in one buffer. For 5 bytes of text: the nonce is at 0–11,
    // the cipher at 12–16 and the tag at 17–32.
    QByteArray raw(static_cast<qsizetype>(kOverhead + clear.size()), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(raw.data());
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + clear.size();
    // The nonce is drawn before any encryption. On failure the call returns false with stored
    // empty.
    if (!m_nonces(nonce, kNonceSize))
        return false;
    GcmContext gcm(m_key);
    const QByteArray ad = AssociatedData(slot);
    if (!gcm.ready() ||
        mbedtls_gcm_crypt_and_tag(gcm.get(), MBEDTLS_GCM_ENCRYPT, clear.size(), nonce, kNonceSize,
                                  reinterpret_cast<const unsigned char*>(ad.constData()),
                                  static_cast<size_t>(ad.size()), clear.data(), cipher, kTagSize, tag) != 0)
        return false;
    stored = kPrefix + QString::fromLatin1(raw.toBase64());
    return true;
}

bool SealedValueCipher::Unprotect(QStringView stored, const ValueSlot& slot, QString& plain) const
{
    plain.clear();
    QByteArray raw;
    if (!Decode(stored, raw))
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const unsigned char* cipher = nonce + kNonceSize;
    // Decode guarantees the size is above kOverhead, so length is at least 1.
    const std::size_t length = static_cast<std::size_t>(raw.size()) - kOverhead;
    const unsigned char* tag = cipher + length;

    WipedBytes clear(static_cast<qsizetype>(length));
    GcmContext gcm(m_key);
    const QByteArray ad = AssociatedData(slot);
    // A wrong key, another slot or any changed byte fails the tag check. The call then returns
    // false with plain left empty.
    if (!gcm.ready() ||
        mbedtls_gcm_auth_decrypt(gcm.get(), length, nonce, kNonceSize,
                                 reinterpret_cast<const unsigned char*>(ad.constData()),
                                 static_cast<size_t>(ad.size()), tag, kTagSize, cipher, clear.data()) != 0)
        return false;
    plain = QString::fromUtf8(clear.bytes());
    return true;
}

bool SealedValueCipher::MakeCheck(QString& check) const
{
    return Protect(kCheckText, kCheckSlot, check);
}

bool SealedValueCipher::OpensCheck(QStringView check) const
{
    QString text;
    // The tag must check out and the opened text must equal the known text.
    return Unprotect(check, kCheckSlot, text) && text == kCheckText;
}
