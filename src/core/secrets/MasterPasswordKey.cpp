/*
 * Turns a master password into a key with Argon2id and stores the cost parameters as text. ToText
 * writes the format that FromText reads. FromText limits each cost, so a stored value cannot
 * demand more than 1 GiB, 64 passes or 16 lanes. NewSalt and DeriveKey then produce the key from
 * the password, the parameters and the salt kept beside the values.
 */
#include "secrets/MasterPasswordKey.h"

#include <argon2.h>
#include <mbedtls/platform_util.h>

#include <QRegularExpression>

#include <sys/random.h>

namespace {

constexpr std::uint32_t kMaxMemoryKiB = 1024 * 1024; // 1 GiB
constexpr std::uint32_t kMaxPasses = 64;
constexpr std::uint32_t kMaxLanes = 16;

} // namespace

QString KdfParams::ToText() const
{
    return QStringLiteral("argon2id$v=%1$m=%2,t=%3,p=%4")
        .arg(int(ARGON2_VERSION_13))
        .arg(memoryKiB)
        .arg(passes)
        .arg(lanes);
}

bool KdfParams::FromText(QStringView text, KdfParams& params)
{
    static const QRegularExpression pattern(
        QStringLiteral("^argon2id\\$v=19\\$m=([0-9]{1,10}),t=([0-9]{1,10}),p=([0-9]{1,10})$"));
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch())
        return false;
    KdfParams parsed;
    parsed.memoryKiB = match.capturedView(1).toUInt();
    parsed.passes = match.capturedView(2).toUInt();
    parsed.lanes = match.capturedView(3).toUInt();
    // Memory must be at least 8 KiB per lane: with p=4, m must be 32 or more.
    if (parsed.lanes < 1 || parsed.lanes > kMaxLanes || parsed.passes < 1 || parsed.passes > kMaxPasses ||
        parsed.memoryKiB < 8 * parsed.lanes || parsed.memoryKiB > kMaxMemoryKiB)
        return false;
    params = parsed;
    return true;
}

namespace master_password {

QByteArray NewSalt()
{
    QByteArray salt(kSaltSize, '\0');
    // getrandom with no flags waits until the pool is seeded. A short count or -1 gives an empty
    // salt.
    if (::getrandom(salt.data(), static_cast<size_t>(salt.size()), 0) != kSaltSize)
        return {};
    return salt;
}

bool DeriveKey(QStringView password, const KdfParams& params, const QByteArray& salt, SecretKey& key)
{
    key.Wipe();
    // A salt shorter than Argon2's minimum, such as one decoded from a damaged mark, is refused
    // before hashing.
    if (password.isEmpty() || salt.size() < static_cast<qsizetype>(ARGON2_MIN_SALT_LENGTH))
        return false;
    QByteArray utf8 = password.toUtf8();
    const int result = argon2id_hash_raw(
        params.passes, params.memoryKiB, params.lanes, utf8.constData(), static_cast<size_t>(utf8.size()),
        salt.constData(), static_cast<size_t>(salt.size()), key.bytes().data(), SecretKey::kSize);
    // The UTF-8 copy of the password is zeroed whether or not hashing succeeded.
    mbedtls_platform_zeroize(utf8.data(), static_cast<size_t>(utf8.size()));
    if (result != ARGON2_OK) {
        key.Wipe();
        return false;
    }
    return true;
}

} // namespace master_password
