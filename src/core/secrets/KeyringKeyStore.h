#pragma once

#include "store/SecretKey.h"

#include <QString>

// The key that seals a data folder's accounts and passwords, kept in the
// desktop's keyring (any Secret Service: GNOME Keyring, KWallet, KeePassXC)
// under the program's name and the data folder's path. Calls block until
// the service answers.
class KeyringKeyStore
{
public:
    enum class Status
    {
        Found,       // the key is in `key`
        Missing,     // the keyring answers but holds no key for this folder
        Locked,      // the key is there, in a keyring that is locked
        Unavailable, // no Secret Service answers
        Failed,      // the service refused, or holds something that is no key
    };

    explicit KeyringKeyStore(QString dataFolder);

    // True when a Secret Service runs on the session bus now. Asks the bus
    // only: no service is started for it, and no bus either.
    bool IsRunning() const;
    // `mayAsk` lets the service ask the user to unlock the keyring.
    Status Fetch(SecretKey& key, bool mayAsk) const;
    // Keeps a new random key, unless one is there already (then that one is
    // fetched: a key is never replaced, values may still depend on it).
    Status Create(SecretKey& key) const;
    // Removes the key; Missing when there was none.
    Status Remove() const;

    const QString& DataFolder() const { return m_dataFolder; }
    // The service's last message, for the log (never holds the key).
    const QString& LastError() const { return m_lastError; }

private:
    QString m_dataFolder;
    mutable QString m_lastError;
};
