#pragma once

#include "dialogs/PopupWindow.h"

class QWidget;

// The bubble that reports a result or an error: centred on the window it
// belongs to, gone after its time. Toasts are not queued.
class CToastWnd : public PopupWindow
{
public:
    static constexpr int kDefaultDurationMs = 2000;

    // Shows text over the window for durationMs and returns at once; the
    // toast deletes itself. Null when the toast could not be built.
    static CToastWnd* ShowToast(const QWidget* window, const QString& text,
                                int durationMs = kDefaultDurationMs);

protected:
    QPoint PlaceFor(const QSize& size) const override;
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    CToastWnd();
    QPoint m_centre;
};
