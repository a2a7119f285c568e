#pragma once

#include "store/SecretKey.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

// How a master password becomes a key: Argon2id with its costs, kept as
// text beside the values ("argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>") so
// that later versions can raise them for new passwords and still read old
// stores.
struct KdfParams
{
    std::uint32_t memoryKiB = 64 * 1024;
    std::uint32_t passes = 3;
    std::uint32_t lanes = 1;

    QString ToText() const;
    // Refuses other algorithms and costs beyond any this program sets, so
    // that a crafted file cannot make the start run out of memory or time.
    static bool FromText(QStringView text, KdfParams& params);
};

namespace master_password {

constexpr int kSaltSize = 16;

// A fresh random salt; empty when the system has no random bytes.
QByteArray NewSalt();
// The key for `password` (UTF-8) under `params` and `salt`; false for an
// empty password or when Argon2 fails (out of memory).
bool DeriveKey(QStringView password, const KdfParams& params, const QByteArray& salt, SecretKey& key);

} // namespace master_password
