#pragma once

#include "rdp/FullScreenMonitor.h"
#include "toolkit/SHostWnd.h"

#include <QRect>
#include <QString>

class CIniDriver;

// The bar at the top edge of a full-screen monitor: the server's name and a
// button that ends full screen. It slides only along the top edge, inside the
// monitor, and can be made wider or narrower; its place and width are kept
// in the settings ([fullset] left and width) for the next time.
class CToolbarWnd : public toolkit::SHostWnd
{
public:
    static constexpr int kDefaultWidth = 200;
    static constexpr int kNarrowestStored = 150;

    // ownerWnd receives UM_FULLSCREEN (0, 16) when the button is clicked.
    CToolbarWnd(HWND ownerWnd, const FullScreenMonitor& monitor, const QString& title, CIniDriver& settings);
    ~CToolbarWnd() override;

    // Builds the bar owned by owner at the place the settings give; not shown.
    bool Open(QWidget* owner);

    // Where a bar of the given height opens from the stored left and width.
    static QRect OpeningRect(int storedLeft, int storedWidth, const FullScreenMonitor& monitor, int height);
    // The geometry the bar takes when something asks for `wanted` while it is
    // at `current`: on the top edge, inside the monitor; a resized edge stops
    // at the monitor's edge, a moved bar stops flush with it.
    static QRect Constrain(const QRect& current, const QRect& wanted, const FullScreenMonitor& monitor);

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void KeepOnTopEdge();
    void SavePlace();

    HWND m_ownerWnd;
    FullScreenMonitor m_monitor;
    QString m_title;
    CIniDriver& m_settings;
    QRect m_accepted;
    bool m_constraining = false;
};
