#pragma once

#include "dialogs/PopupWindow.h"

#include <QPointer>

// The explanation bubble next to a point, shown until its owner hides it.
// At most one exists: showing a new one replaces the current one.
class CToolTipDlg : public PopupWindow
{
public:
    enum Placement
    {
        LeftOfAnchor = 0,  // right edge and top at the anchor
        AboveAnchor = 1,   // bottom-left corner at the anchor
        BelowRight = 2,    // top-left corner at the anchor
        BelowOneHeight = 3 // left edge at the anchor, top one height below it
    };

    // Replaces the current tooltip with one showing text at the anchor.
    static CToolTipDlg* ShowTip(const QString& text, int anchorX, int anchorY, int placement = AboveAnchor);
    // Destroys the current tooltip, if any.
    static void HideTip();
    static CToolTipDlg* Current();

protected:
    QPoint PlaceFor(const QSize& size) const override;

private:
    CToolTipDlg();
    QPoint m_anchor;
    int m_placement = AboveAnchor;
    static QPointer<CToolTipDlg> s_current;
};
