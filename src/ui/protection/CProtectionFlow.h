#pragma once

#include <QString>

#include <functional>
#include <optional>

class KeyringKeyStore;
class QWidget;
class StoreProtection;

// Asks for a master password (twice when `confirm`, for a new one); nothing
// when the user cancelled. Tests put their own in place of the dialog.
using MasterPasswordAsker =
    std::function<std::optional<QString>(QWidget* parent, const QString& prompt, bool confirm)>;

// The program's own password dialog (Qt's input dialog, the text hidden).
std::optional<QString> AskMasterPassword(QWidget* parent, const QString& prompt, bool confirm);

// Asks for a server's account (when `askAccount`) and password, for one
// connect; false when the user cancelled.
bool AskServerCredentials(QWidget* parent, const QString& serverName, bool askAccount, QString& account,
                          QString& password);

// The conversation about how saved accounts and passwords are protected: at
// start (the master password, what went wrong with the keyring, the one
// offer of the keyring) and from the main menu (the choice of protection).
class CProtectionFlow
{
public:
    CProtectionFlow(StoreProtection& protection, const KeyringKeyStore* keyring,
                    MasterPasswordAsker asker = AskMasterPassword);

    // Before the tree loads. `keyringOffered` is the remembered fact that
    // the keyring was offered once; it is set when the offer is made.
    void AtStart(QWidget* parent, bool& keyringOffered);
    // The main menu's entry: keyring, master password or the built-in key.
    void Choose(QWidget* parent);

private:
    void Tell(QWidget* parent, const QString& text) const;
    bool KeyringAnswers() const;
    void SwitchToMasterPassword(QWidget* parent);

    StoreProtection& m_protection;
    const KeyringKeyStore* m_keyring;
    MasterPasswordAsker m_asker;
};
