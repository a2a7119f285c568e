/*
 * Shared show-and-place logic for pop-ups. ShowText creates the window on first use, marks it to
 * stay on top and not take the focus, fills txt_tip, sizes the window to its content and moves it
 * to PlaceFor's corner. Every later resize places it again.
 */
#include "dialogs/PopupWindow.h"

#include "toolkit/SXmlLoader.h"

#include <QLayout>

PopupWindow::PopupWindow(const QString& layoutName) : SHostWnd(layoutName) {}

bool PopupWindow::ShowText(const QString& text)
{
    if (!IsCreated() && !Create(nullptr))
        return false;
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (toolkit::SElement* tip = toolkit::SXmlLoader::FindByName(this, QStringLiteral("txt_tip")))
        tip->SetWindowText(text);
    // The layout is activated before adjustSize, so the size is measured with the new text.
    if (layout())
        layout()->activate();
    adjustSize();
    Place();
    show();
    raise();
    return true;
}

QString PopupWindow::Text() const
{
    toolkit::SElement* tip = toolkit::SXmlLoader::FindByNameQuiet(this, QStringLiteral("txt_tip"));
    return tip ? tip->GetWindowText() : QString();
}

void PopupWindow::OnFinalMessage()
{
    deleteLater();
}

void PopupWindow::resizeEvent(QResizeEvent* event)
{
    SHostWnd::resizeEvent(event);
    Place();
}

void PopupWindow::Place()
{
    const QPoint topLeft = PlaceFor(size());
    // The window moves only when the corner actually differs from its position.
    if (topLeft != pos())
        move(topLeft);
}
