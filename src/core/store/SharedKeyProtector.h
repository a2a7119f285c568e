#pragma once

#include "store/CCredentialCipher.h"
#include "store/ValueProtector.h"

// The form every copy of the program can read: the key text is built in, so
// it hides values from a glance only. The slot plays no part in it.
class SharedKeyProtector : public IValueProtector
{
public:
    explicit SharedKeyProtector(QStringView keyText) { m_cipher.SetKey(keyText); }

    bool Protect(QStringView plain, const ValueSlot&, QString& stored) const override
    {
        return m_cipher.Protect(plain, stored);
    }
    bool Unprotect(QStringView stored, const ValueSlot&, QString& plain) const override
    {
        return m_cipher.Unprotect(stored, plain);
    }

private:
    CCredentialCipher m_cipher;
};
