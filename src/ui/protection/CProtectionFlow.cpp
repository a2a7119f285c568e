/*
 * Drives the dialogs about how saved accounts and passwords are protected, while StoreProtection
 * does the actual opening and switching. AtStart opens the store and keeps asking for a master
 * password until the store opens or the user cancels. It then reports any failure, and makes the
 * single keyring offer when the store is still in the shared form. Choose, from the menu, refuses
 * while the store is closed and otherwise switches to the source the user picks. Every switch ends
 * with Tell, showing either the success text or StoreProtection's message for the outcome.
 */
#include "protection/CProtectionFlow.h"

#include "dialogs/DialogText.h"
#include "secrets/KeyringKeyStore.h"
#include "secrets/StoreProtection.h"
#include "toolkit/SMessageBox.h"

#include <QInputDialog>
#include <QLineEdit>

namespace {

using Outcome = StoreProtection::Outcome;

const QString kOfferKeyring = QStringLiteral("用系统密钥环保护已保存的密码？");
const QString kAskMasterPassword = QStringLiteral("请输入主密码，以读取已保存的账号和密码：");
const QString kNewMasterPassword = QStringLiteral("请设置主密码（每次启动时输入一次）：");
const QString kRepeatMasterPassword = QStringLiteral("请再输入一次主密码：");
const QString kPasswordsDiffer = QStringLiteral("两次输入的主密码不一致，保护方式未做更改。");
const QString kNoMasterPassword =
    QStringLiteral("未输入主密码：已保存的账号和密码保持加密，本次无法使用，也未做任何改动。");
const QString kOpenFailed = QStringLiteral(
    "无法读取已保存密码的保护方式。已保存的账号和密码原样保留，未做任何改动；连接时将询问密码。");
const QString kNotOpen = QStringLiteral("已保存的账号和密码现在无法读取，不能更改它们的保护方式。");
const QString kChooseText = QStringLiteral("选择保护已保存的账号和密码的方式。\n当前：%1");
const QString kKeyring = QStringLiteral("系统密钥环");
const QString kMasterPassword = QStringLiteral("主密码");
const QString kBuiltInKey = QStringLiteral("程序内置密钥");
const QString kSwitched = QStringLiteral("已保存的账号和密码已改用%1保护。");
const QString kAskAccount = QStringLiteral("“%1”保存的账号暂时无法读取，请输入本次连接的账号：");
const QString kAskPassword = QStringLiteral("“%1”保存的密码暂时无法读取，请输入本次连接的密码：");

// Maps a source to its display name; SharedKey, and any value outside the listed cases, falls
// through to the built-in key's name, so some label is always returned.
QString SourceName(ProtectionMark::Source source)
{
    switch (source) {
    case ProtectionMark::Source::Keyring:
        return kKeyring;
    case ProtectionMark::Source::MasterPassword:
        return kMasterPassword;
    case ProtectionMark::Source::SharedKey:
        break;
    }
    return kBuiltInKey;
}

// The outcomes that AtStart reports with StoreProtection's own message and then stops on, without
// making the keyring offer; a key mismatch is one of them.
bool IsKeyringProblem(Outcome outcome)
{
    return outcome == Outcome::KeyringLocked || outcome == Outcome::KeyringUnavailable ||
           outcome == Outcome::KeyringEntryMissing || outcome == Outcome::KeyMismatch;
}

// Button ids for Choose's message box, starting at 1; kChoiceNone is passed to the box as well but
// has no case of its own, so getting it back changes nothing.
enum Choice
{
    kChoiceKeyring = 1,
    kChoiceMasterPassword,
    kChoiceBuiltIn,
    kChoiceNone,
};

} // namespace

// Asks once, or twice when confirm is set. Cancelling either dialog gives nullopt, and two
// different entries show an error and also give nullopt, so callers cannot tell a mismatch from a
// cancel. An empty entry confirmed with OK comes back as an empty string.
std::optional<QString> AskMasterPassword(QWidget* parent, const QString& prompt, bool confirm)
{
    const QString caption = QString::fromUtf16(dialogs::kQuestionCaption);
    bool ok = false;
    const QString first = QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    if (!confirm)
        return first;
    const QString second =
        QInputDialog::getText(parent, caption, kRepeatMasterPassword, QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    if (second != first) {
        toolkit::SMessageBox(parent, kPasswordsDiffer, caption, toolkit::MB_OK | toolkit::MB_ICONHAND);
        return std::nullopt;
    }
    return first;
}

// When askAccount is false the account dialog is skipped and account keeps what the caller passed,
// which is why ok starts true. A cancelled account dialog returns false before the password is
// asked. Each field is assigned its dialog's text even when that dialog is cancelled.
bool AskServerCredentials(QWidget* parent, const QString& serverName, bool askAccount, QString& account,
                          QString& password)
{
    const QString caption = QString::fromUtf16(dialogs::kQuestionCaption);
    bool ok = true;
    if (askAccount) {
        account =
            QInputDialog::getText(parent, caption, kAskAccount.arg(serverName), QLineEdit::Normal, {}, &ok);
        if (!ok)
            return false;
    }
    password =
        QInputDialog::getText(parent, caption, kAskPassword.arg(serverName), QLineEdit::Password, {}, &ok);
    return ok;
}

// keyring may be null, and KeyringAnswers then reports false; protection is held by reference, so
// it must outlive the flow.
CProtectionFlow::CProtectionFlow(StoreProtection& protection, const KeyringKeyStore* keyring,
                                 MasterPasswordAsker asker)
    : m_protection(protection), m_keyring(keyring), m_asker(std::move(asker))
{}

void CProtectionFlow::Tell(QWidget* parent, const QString& text) const
{
    toolkit::SMessageBox(parent, text, QString::fromUtf16(dialogs::kQuestionCaption),
                         toolkit::MB_OK | toolkit::MB_ICONASTERISK);
}

// True only when a keyring object exists, is running, and a fetch returns neither Unavailable nor
// Failed; any other status, a missing entry for one, still counts as answering, and the fetched
// key is discarded.
bool CProtectionFlow::KeyringAnswers() const
{
    if (!m_keyring || !m_keyring->IsRunning())
        return false;
    SecretKey key;
    const KeyringKeyStore::Status status = m_keyring->Fetch(key, false);
    return status != KeyringKeyStore::Status::Unavailable && status != KeyringKeyStore::Status::Failed;
}

void CProtectionFlow::AtStart(QWidget* parent, bool& keyringOffered)
{
    Outcome outcome = m_protection.Open(true);
    // Loops while the store wants a master password: a wrong one is reported before asking again,
    // and a cancel ends the start with the store left unopened.
    while (outcome == Outcome::NeedsMasterPassword || outcome == Outcome::WrongPassword) {
        if (outcome == Outcome::WrongPassword)
            Tell(parent, StoreProtection::Message(outcome));
        const std::optional<QString> password = m_asker(parent, kAskMasterPassword, false);
        if (!password) {
            Tell(parent, kNoMasterPassword);
            return;
        }
        outcome = m_protection.OpenWithMasterPassword(*password);
    }
    // On failure nothing more is tried, not even the keyring offer.
    if (outcome == Outcome::Failed) {
        Tell(parent, kOpenFailed);
        return;
    }
    if (IsKeyringProblem(outcome)) {
        Tell(parent, StoreProtection::Message(outcome));
        return;
    }
    // The offer needs the shared form, no earlier offer, and a keyring that answers;
    // keyringOffered is set before the question, so answering No also uses up the one offer.
    if (outcome != Outcome::SharedForm || keyringOffered || !KeyringAnswers())
        return;
    keyringOffered = true;
    const int answer =
        toolkit::SMessageBox(parent, kOfferKeyring, QString::fromUtf16(dialogs::kQuestionCaption),
                             toolkit::MB_YESNO | toolkit::MB_ICONQUESTION);
    if (answer != toolkit::IDYES)
        return;
    const Outcome switched = m_protection.SwitchToKeyring();
    // Success here is the Open outcome; anything else shows StoreProtection's text for that
    // outcome.
    Tell(parent, switched == Outcome::Open ? kSwitched.arg(kKeyring) : StoreProtection::Message(switched));
}

void CProtectionFlow::SwitchToMasterPassword(QWidget* parent)
{
    const std::optional<QString> password = m_asker(parent, kNewMasterPassword, true);
    // A cancel, a mismatch (already shown by AskMasterPassword) or an empty password returns
    // without a message and without switching.
    if (!password || password->isEmpty())
        return;
    const Outcome switched = m_protection.SwitchToMasterPassword(*password);
    Tell(parent,
         switched == Outcome::Open ? kSwitched.arg(kMasterPassword) : StoreProtection::Message(switched));
}

void CProtectionFlow::Choose(QWidget* parent)
{
    const QString caption = QString::fromUtf16(dialogs::kQuestionCaption);
    // A store that is not open cannot be re-protected, so the user is only told and nothing is
    // asked.
    if (!m_protection.IsOpen()) {
        Tell(parent, kNotOpen);
        return;
    }
    // The current source's name fills the text, and the three ids become the buttons.
    const int choice = toolkit::SMessageBox(
        parent, kChooseText.arg(SourceName(m_protection.Source())), caption, toolkit::MB_ICONQUESTION,
        {{kChoiceKeyring, kKeyring}, {kChoiceMasterPassword, kMasterPassword}, {kChoiceBuiltIn, kBuiltInKey}},
        kChoiceKeyring, kChoiceNone);
    switch (choice) {
    case kChoiceKeyring: {
        const Outcome switched = m_protection.SwitchToKeyring();
        Tell(parent,
             switched == Outcome::Open ? kSwitched.arg(kKeyring) : StoreProtection::Message(switched));
        return;
    }
    case kChoiceMasterPassword:
        SwitchToMasterPassword(parent);
        return;
    case kChoiceBuiltIn: {
        // Going back to the built-in key needs a second Yes after StoreProtection's risk text.
        if (toolkit::SMessageBox(parent, StoreProtection::SharedFormRisk() + QStringLiteral("\n仍要改用吗？"),
                                 caption, toolkit::MB_YESNO | toolkit::MB_ICONQUESTION) != toolkit::IDYES)
            return;
        const Outcome switched = m_protection.SwitchToSharedForm();
        // Unlike the other switches, success here is the SharedForm outcome, not Open.
        Tell(parent, switched == Outcome::SharedForm ? kSwitched.arg(kBuiltInKey)
                                                     : StoreProtection::Message(switched));
        return;
    }
    // kChoiceNone and any other result change nothing.
    default:
        return;
    }
}
