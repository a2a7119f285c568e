#pragma once

#include "store/SecretKey.h"
#include "store/ValueProtector.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Values sealed with a key of the user's own (from the desktop keyring or a
// master password): AES-256-GCM, a fresh 96-bit nonce per value, the value's
// slot as associated data so that a value moved to another row or column no
// longer opens. Stored as "$dk1$" and the Base64 of nonce, cipher text and
// 128-bit tag; '$' is outside the Base64 alphabet, so no value of the shared
// form looks like this one.
class SealedValueCipher : public IValueProtector
{
public:
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;
    // Fills the buffer with a nonce; false when no random bytes are at hand.
    using NonceSource = std::function<bool(std::uint8_t* nonce, std::size_t size)>;

    explicit SealedValueCipher(const SecretKey& key, NonceSource nonces = SystemNonces());

    static NonceSource SystemNonces();
    // True for text in this form, whatever key sealed it.
    static bool IsSealed(QStringView stored);

    // Empty text and text holding U+0000 fail, as they do in the shared form,
    // so that every value can be moved between the forms.
    bool Protect(QStringView plain, const ValueSlot& slot, QString& stored) const override;
    bool Unprotect(QStringView stored, const ValueSlot& slot, QString& plain) const override;

    // A sealed known text kept beside the values: opening it tells a right
    // key from a wrong one even while no server is stored.
    bool MakeCheck(QString& check) const;
    bool OpensCheck(QStringView check) const;

private:
    SecretKey m_key;
    NonceSource m_nonces;
};
