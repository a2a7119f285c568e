#pragma once

#include "toolkit/SHostWnd.h"

namespace toolkit {

// A host window run modally: modal to the window it belongs to (or to the
// whole application without one), its own message loop, and the code given
// to EndDialog as what DoModal returns.
class SHostDialog : public SHostWnd
{
public:
    using SHostWnd::SHostWnd;
    // A dialog deleted while its loop runs (its parent went) ends that loop.
    ~SHostDialog() override;

    // Creates (if needed), shows modally and runs the dialog's loop; messages
    // sent from other threads are handled meanwhile. Returns the end code,
    // or -1 when the dialog could not be created or was deleted meanwhile.
    int DoModal(QWidget* parent = nullptr);
    int DoModal(HWND parent) { return DoModal(static_cast<QWidget*>(FromHwnd(parent))); }
    void EndDialog(int code);

protected:
    // WM_CLOSE ends the dialog with IDCLOSE unless the dialog handles it.
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int m_code = 0;
    bool m_ended = false;
};

} // namespace toolkit
