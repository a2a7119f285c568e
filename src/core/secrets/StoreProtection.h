#pragma once

#include "secrets/MasterPasswordKey.h"
#include "store/ProtectionMark.h"

#include <QString>
#include <QStringView>

#include <memory>

class CDbHelper;
class IValueProtector;
class KeyringKeyStore;

// Opens a store's accounts and passwords with the key its mark names, and
// switches them to another protection. Nothing here ever writes a value
// without the key that opens it: a store whose key is not at hand keeps its
// values as they are.
class StoreProtection
{
public:
    enum class Outcome
    {
        Open,                // the values open (with the key named by the mark)
        SharedForm,          // the values are in the built-in key's form
        NeedsMasterPassword, // the mark names a master password: ask for it
        WrongPassword,
        KeyringLocked,
        KeyringUnavailable,
        KeyringEntryMissing, // the keyring answers but lost the key
        KeyMismatch,         // the keyring holds a key, but not this store's
        Failed,              // the database did not take the change, or cannot be read
    };

    // `keyring` may be null where no keyring is wanted; `keyText` is the
    // built-in key of the shared form.
    StoreProtection(CDbHelper& db, const KeyringKeyStore* keyring, QString keyText);

    // At start: reads the mark and puts the key in force when it is at hand
    // (the keyring may ask the user to unlock it when `mayAsk`).
    Outcome Open(bool mayAsk = true);
    Outcome OpenWithMasterPassword(QStringView password);

    // Each re-protects every value in one transaction; the current key must
    // be open (after Open or OpenWithMasterPassword).
    Outcome SwitchToKeyring();
    // Also changes a master password that is in force.
    Outcome SwitchToMasterPassword(QStringView password, const KdfParams& params = {});
    Outcome SwitchToSharedForm();

    ProtectionMark::Source Source() const { return m_mark.source; }
    bool IsOpen() const { return m_open; }

    // What the user is told, in one or two sentences.
    static QString Message(Outcome outcome);
    // The risk of the shared form, in one line, for the choice to go back.
    static QString SharedFormRisk();

private:
    Outcome NotOpen() const;
    // Puts the key in force when it opens the mark's check text.
    bool TakeKey(const SecretKey& key);
    Outcome Switch(std::shared_ptr<const IValueProtector> to, const ProtectionMark& mark);

    CDbHelper& m_db;
    const KeyringKeyStore* m_keyring;
    QString m_keyText;
    ProtectionMark m_mark;
    bool m_open = false;
};
