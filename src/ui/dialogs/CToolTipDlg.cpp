/*
 * Keeps at most one tooltip in s_current: ShowTip destroys the previous one before building the
 * next. PlaceFor turns the anchor and placement into the window's top-left corner.
 */
#include "dialogs/CToolTipDlg.h"

#include "shell/AppNames.h"

// QPointer becomes null once the tip object is deleted, so Current returns null instead of a
// deleted tip.
QPointer<CToolTipDlg> CToolTipDlg::s_current;

CToolTipDlg::CToolTipDlg() : PopupWindow(QString::fromUtf16(shell::kTooltipLayout)) {}

CToolTipDlg* CToolTipDlg::ShowTip(const QString& text, int anchorX, int anchorY, int placement)
{
    HideTip();
    // Self-owned: deleted after its last message.
    auto* tip = new CToolTipDlg;
    tip->m_anchor = QPoint(anchorX, anchorY);
    tip->m_placement = placement;
    if (!tip->ShowText(text)) {
        tip->deleteLater();
        return nullptr;
    }
    // Only a tip that was shown becomes current; a failed build leaves s_current null after the
    // HideTip above.
    s_current = tip;
    return tip;
}

void CToolTipDlg::HideTip()
{
    if (s_current)
        s_current->DestroyWindow();
    s_current = nullptr;
}

CToolTipDlg* CToolTipDlg::Current()
{
    return s_current.data();
}

QPoint CToolTipDlg::PlaceFor(const QSize& size) const
{
    switch (m_placement) {
    case LeftOfAnchor:
        return {m_anchor.x() - size.width(), m_anchor.y()};
    case AboveAnchor:
        return {m_anchor.x(), m_anchor.y() - size.height()};
    case BelowRight:
        return m_anchor;
    case BelowOneHeight:
        return {m_anchor.x(), m_anchor.y() + size.height()};
    default:
        // An unknown placement value keeps the window where it already is.
        return pos();
    }
}
