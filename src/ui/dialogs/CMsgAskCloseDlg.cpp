/*
 * Asks what closing the window should do. On WM_INITDIALOG, OnInit sets the radios and checkbox
 * from the settings, fills in the prompt, sizes the dialog and wires the buttons. OK runs OnOk,
 * which reads the choices back, stores them in the settings object, writes both to the file and
 * ends with IDOK. Cancel, the close button and the window's own close request end with IDCLOSE and
 * change nothing.
 */
#include "dialogs/CMsgAskCloseDlg.h"

#include "settings/CIniDriver.h"
#include "toolkit/SButton.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

using namespace toolkit;

namespace {
constexpr int kMinWidth = 300;
constexpr int kMinHeight = 135;
} // namespace

CMsgAskCloseDlg::CMsgAskCloseDlg(CIniDriver& settings, const QString& prompt, bool trayAvailable)
    : SHostDialog(QStringLiteral("LAYOUT:XML_MSGASKCLOSEDLG")), m_settings(settings), m_prompt(prompt),
      m_trayAvailable(trayAvailable)
{}

bool CMsgAskCloseDlg::ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        OnInit();
        result = 1;
        return true;
    case WM_CLOSE:
        EndDialog(IDCLOSE);
        result = 0;
        return true;
    default:
        return false;
    }
}

void CMsgAskCloseDlg::OnInit()
{
    auto* hide = FindChildByName2<SButton>(QStringLiteral("radio_hide"));
    auto* exit = FindChildByName2<SButton>(QStringLiteral("radio_exit"));
    auto* tipNo = FindChildByName2<SButton>(QStringLiteral("check_tipno"));
    // Any nonzero exitType preselects exit, and zero preselects hide; if the exit radio is
    // missing, hide is checked.
    if (exit && m_settings.exitType != 0)
        exit->SetCheck(true);
    else if (hide)
        hide->SetCheck(true);
    if (tipNo)
        tipNo->SetCheck(!m_settings.askOnExit);
    if (hide && !m_trayAvailable)
        hide->SetWindowText(QStringLiteral("最小化到任务栏"));
    if (SElement* text = FindChildByName(QStringLiteral("msgtext")))
        text->SetWindowText(m_prompt);

    // Sized to the prompt, never below the form's minimum.
    if (layout())
        layout()->activate();
    adjustSize();
    resize(size().expandedTo(QSize(kMinWidth, kMinHeight)));

    SubscribeEvent(QStringLiteral("btn_ok"), evt::kCommand, [this](SEvent&) { OnOk(); });
    for (const char* name : {"but_cancel", "btn_close"})
        SubscribeEvent(QLatin1String(name), evt::kCommand, [this](SEvent&) { EndDialog(IDCLOSE); });
}

void CMsgAskCloseDlg::OnOk()
{
    auto* exit = FindChildByName2<SButton>(QStringLiteral("radio_exit"));
    auto* tipNo = FindChildByName2<SButton>(QStringLiteral("check_tipno"));
    const bool exitChosen = exit && exit->IsChecked();
    const bool askAgain = !(tipNo && tipNo->IsChecked());
    // Any nonzero exitType read at start is stored back as 1 or 0.
    m_settings.exitType = exitChosen ? 1 : 0;
    m_settings.askOnExit = askAgain;
    m_settings.WriteInt(settings::keys::kExitType.section, settings::keys::kExitType.key,
                        m_settings.exitType);
    m_settings.WriteInt(settings::keys::kAskOnExit.section, settings::keys::kAskOnExit.key, askAgain ? 1 : 0);
    EndDialog(IDOK);
}
