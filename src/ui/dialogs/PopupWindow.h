#pragma once

#include "toolkit/SHostWnd.h"

#include <QPoint>

// A small self-owned pop-up (toast, tooltip): built from its form, shown on
// top without taking the focus, placed by its anchor whenever its size
// changes, and deleted after its last window message.
class PopupWindow : public toolkit::SHostWnd
{
public:
    explicit PopupWindow(const QString& layoutName);

    // Puts the text into txt_tip and shows the window without activating it.
    bool ShowText(const QString& text);
    QString Text() const;

protected:
    // The top-left corner for a window of this size.
    virtual QPoint PlaceFor(const QSize& size) const = 0;
    void OnFinalMessage() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();
};
