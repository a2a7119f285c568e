#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

// Lends a widget to another parent and gives it back to where it was: the
// same parent, the same place in the parent's layout, the same geometry and
// the same shown or hidden state. Giving back happens at the latest when the
// loan ends, so the widget returns however its borrower goes away.
class CControlLoan
{
public:
    // Moves widget into borrower at rect and shows it there.
    CControlLoan(QWidget* widget, QWidget* borrower, const QRect& rect);
    ~CControlLoan();
    CControlLoan(const CControlLoan&) = delete;
    CControlLoan& operator=(const CControlLoan&) = delete;

    // Puts the widget back when it is not already in its saved parent.
    void GiveBack();
    QWidget* SavedParent() const { return m_savedParent; }
    bool IsOut() const;

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_savedParent;
    bool m_hadParent = false;
    QRect m_savedGeometry;
    bool m_wasHidden = true;
    // Its place in the parent's layout, when a layout held it.
    int m_layoutIndex = -1;
    int m_layoutStretch = 0;
    Qt::Alignment m_layoutAlignment;
};
