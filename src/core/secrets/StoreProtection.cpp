/*
 * Decides how the store's saved values are sealed and opens them. The key comes from the keyring,
 * from a master password through Argon2id, or from the shared key text. Open reads the protection
 * mark from the database and, for the keyring form, fetches the key. OpenWithMasterPassword relies
 * on the mark Open read. TakeKey installs a cipher only when it opens the mark's check value,
 * which is how a wrong key or password shows. The Switch methods need m_open and hand a new
 * protector and mark to the database, and Message turns each Outcome into user text.
 */
#include "secrets/StoreProtection.h"

#include "secrets/KeyringKeyStore.h"
#include "secrets/SecretsLog.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/SharedKeyProtector.h"

namespace {

StoreProtection::Outcome OutcomeOf(KeyringKeyStore::Status status)
{
    // Failed falls through to the return after the switch, which also covers any value outside the
    // enum.
    switch (status) {
    case KeyringKeyStore::Status::Found:
        return StoreProtection::Outcome::Open;
    case KeyringKeyStore::Status::Missing:
        return StoreProtection::Outcome::KeyringEntryMissing;
    case KeyringKeyStore::Status::Locked:
        return StoreProtection::Outcome::KeyringLocked;
    case KeyringKeyStore::Status::Unavailable:
        return StoreProtection::Outcome::KeyringUnavailable;
    case KeyringKeyStore::Status::Failed:
        break;
    }
    return StoreProtection::Outcome::Failed;
}

} // namespace

// keyring may be null. Open and SwitchToKeyring then report KeyringUnavailable.
StoreProtection::StoreProtection(CDbHelper& db, const KeyringKeyStore* keyring, QString keyText)
    : m_db(db), m_keyring(keyring), m_keyText(std::move(keyText))
{}

StoreProtection::Outcome StoreProtection::Open(bool mayAsk)
{
    // Cleared first, so after a failed Open the Switch methods refuse through NotOpen.
    m_open = false;
    if (!m_db.ReadProtectionMark(m_mark))
        return Outcome::Failed;
    switch (m_mark.source) {
    // The shared form is readable at once, and no key is fetched.
    case ProtectionMark::Source::SharedKey:
        m_open = true;
        return Outcome::SharedForm;
    case ProtectionMark::Source::MasterPassword:
        // m_open stays false until OpenWithMasterPassword succeeds.
        return Outcome::NeedsMasterPassword;
    case ProtectionMark::Source::Keyring:
        break;
    }
    if (!m_keyring)
        return Outcome::KeyringUnavailable;
    SecretKey key;
    const KeyringKeyStore::Status status = m_keyring->Fetch(key, mayAsk);
    if (status != KeyringKeyStore::Status::Found) {
        qCWarning(lcSecrets) << "the keyring gives no key:" << int(status) << m_keyring->LastError();
        return OutcomeOf(status);
    }
    // A key that cannot open the check is another key, reported as KeyMismatch, not Failed.
    return TakeKey(key) ? Outcome::Open : Outcome::KeyMismatch;
}

bool StoreProtection::TakeKey(const SecretKey& key)
{
    // The cipher reaches the database only after it opens the stored check. Otherwise it is
    // dropped and the current protector stays.
    auto cipher = std::make_shared<SealedValueCipher>(key);
    if (!cipher->OpensCheck(m_mark.check))
        return false;
    m_db.SetProtector(std::move(cipher));
    m_open = true;
    return true;
}

StoreProtection::Outcome StoreProtection::OpenWithMasterPassword(QStringView password)
{
    // Needs the master-password mark that Open read.
    if (m_mark.source != ProtectionMark::Source::MasterPassword)
        return Outcome::Failed;
    KdfParams params;
    const QByteArray salt = QByteArray::fromBase64(m_mark.salt.toLatin1());
    if (!KdfParams::FromText(m_mark.kdf, params))
        return Outcome::Failed;
    SecretKey key;
    if (!master_password::DeriveKey(password, params, salt, key))
        return password.isEmpty() ? Outcome::WrongPassword : Outcome::Failed;
    return TakeKey(key) ? Outcome::Open : Outcome::WrongPassword;
}

StoreProtection::Outcome StoreProtection::NotOpen() const
{
    // Tells a Switch caller why nothing happened: a master password still pending, or else Failed.
    return m_mark.source == ProtectionMark::Source::MasterPassword ? Outcome::NeedsMasterPassword
                                                                   : Outcome::Failed;
}

StoreProtection::Outcome StoreProtection::Switch(std::shared_ptr<const IValueProtector> to,
                                                 const ProtectionMark& mark)
{
    // m_mark changes only after the database accepted the switch, so on failure it keeps the old
    // mark.
    if (!m_db.SwitchProtection(std::move(to), mark))
        return Outcome::Failed;
    m_mark = mark;
    return mark.source == ProtectionMark::Source::SharedKey ? Outcome::SharedForm : Outcome::Open;
}

StoreProtection::Outcome StoreProtection::SwitchToKeyring()
{
    // Checked before the keyring is touched: a store whose key is lost must
    // not get a new one.
    if (!m_open)
        return NotOpen();
    if (!m_keyring)
        return Outcome::KeyringUnavailable;
    // Already protected by the keyring, so there is nothing to switch.
    if (m_mark.source == ProtectionMark::Source::Keyring)
        return Outcome::Open;
    SecretKey key;
    // Create fetches a key that is already there instead of making one, so an existing entry for
    // this folder is reused.
    const KeyringKeyStore::Status status = m_keyring->Create(key);
    if (status != KeyringKeyStore::Status::Found)
        return OutcomeOf(status);
    auto cipher = std::make_shared<SealedValueCipher>(key);
    ProtectionMark mark;
    mark.source = ProtectionMark::Source::Keyring;
    // The new check value is stored in the mark so that a later Open can test a key against it.
    if (!cipher->MakeCheck(mark.check))
        return Outcome::Failed;
    return Switch(std::move(cipher), mark);
}

StoreProtection::Outcome StoreProtection::SwitchToMasterPassword(QStringView password,
                                                                 const KdfParams& params)
{
    if (!m_open)
        return NotOpen();
    // Each switch draws a fresh salt, so the same password gives a different key each time.
    const QByteArray salt = master_password::NewSalt();
    SecretKey key;
    if (salt.isEmpty() || !master_password::DeriveKey(password, params, salt, key))
        return Outcome::Failed;
    auto cipher = std::make_shared<SealedValueCipher>(key);
    ProtectionMark mark;
    mark.source = ProtectionMark::Source::MasterPassword;
    // The kdf text and the Base64 salt go into the mark so that OpenWithMasterPassword can derive
    // the same key again.
    mark.kdf = params.ToText();
    mark.salt = QString::fromLatin1(salt.toBase64());
    if (!cipher->MakeCheck(mark.check))
        return Outcome::Failed;
    return Switch(std::move(cipher), mark);
}

StoreProtection::Outcome StoreProtection::SwitchToSharedForm()
{
    if (!m_open)
        return NotOpen();
    return Switch(std::make_shared<SharedKeyProtector>(m_keyText), ProtectionMark());
}

QString StoreProtection::Message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Open:
    case Outcome::SharedForm:
        // Open and SharedForm need no message, so an empty string is returned.
        return {};
    case Outcome::NeedsMasterPassword:
        return QStringLiteral("请输入主密码，以读取已保存的账号和密码。");
    case Outcome::WrongPassword:
        return QStringLiteral("主密码不正确，已保存的账号和密码仍无法读取，也未做任何改动。");
    case Outcome::KeyringLocked:
        return QStringLiteral("系统密钥环已锁定，暂时无法读取已保存的账号和密码；连接时将询问密码。");
    case Outcome::KeyringUnavailable:
        return QStringLiteral("系统密钥环没有响应，暂时无法读取已保存的账号和密码；连接时将询问密码。");
    case Outcome::KeyringEntryMissing:
        return QStringLiteral(
            "系统密钥环中保护已保存密码的密钥已被删除。已保存的账号和密码原样保留，"
            "未做任何改动；从密钥环的备份中恢复该密钥，或导入以前导出的服务器列表，即可再次使用。");
    case Outcome::KeyMismatch:
        return QStringLiteral("系统密钥环中的密钥不是保护这份数据的密钥。已保存的账号和密码原样保留，"
                              "未做任何改动；恢复原来的密钥环，或导入以前导出的服务器列表，即可再次使用。");
    case Outcome::Failed:
        break;
    }
    // Failed and any value not listed share this text.
    return QStringLiteral("无法更改已保存密码的保护方式，数据库未做任何改动。");
}

// The warning to show before SwitchToSharedForm is called.
QString StoreProtection::SharedFormRisk()
{
    return QStringLiteral("改用程序内置的密钥后，任何拿到 rdp.db 副本的人都能读出其中的全部密码。");
}
