#pragma once

#include <QString>

// Which key protects the accounts and passwords of a database, kept in the
// database itself so that a copy tells how to open it.
struct ProtectionMark
{
    enum class Source
    {
        SharedKey,      // the built-in key of every copy of the program
        Keyring,        // a random key kept in the desktop's keyring
        MasterPassword, // a key derived from the user's master password
    };

    Source source = Source::SharedKey;
    // How the key is derived from a master password (text of KdfParams), and
    // the salt in Base64; empty for the other sources.
    QString kdf;
    QString salt;
    // A known text sealed with the key (SealedValueCipher::MakeCheck).
    QString check;
};
