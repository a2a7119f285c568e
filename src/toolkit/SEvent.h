#pragma once

#include "toolkit/WinTypes.h"

#include <functional>
#include <QRect>
#include <QString>

namespace toolkit {

class SElement;

// Event names as handlers subscribe to them.
namespace evt {
inline const QString kCommand = QStringLiteral("on_command"); // click of a button-like element
inline const QString kTreeSelChanged =
    QStringLiteral("on_treectrl_sel_changed"); // itemOld, itemNew, rightClick
inline const QString kTreeItemDbClick = QStringLiteral("on_treectrl_item_dbclick"); // itemNew
inline const QString kChromeTabClose =
    QStringLiteral("on_EventChromeTabClose"); // index, userData (before removal)
inline const QString kChromeTabSelChanged = QStringLiteral("on_EventChromeTabSelChanged"); // oldIndex, index
inline const QString kTabSelChanged = QStringLiteral("on_tab_sel_changed");                // oldIndex, index
inline const QString kSplitPaneMovedEnter = QStringLiteral("on_split_pane_moved_enter");
inline const QString kSplitPaneMovedExit = QStringLiteral("on_split_pane_moved_exit");
inline const QString kPos = QStringLiteral("on_pos");              // rect (in the parent)
inline const QString kSize = QStringLiteral("on_size");            // rect.size()
inline const QString kSliderPos = QStringLiteral("on_slider_pos"); // value
inline const QString kMouseHover = QStringLiteral("on_mouse_hover");
inline const QString kMouseLeave = QStringLiteral("on_mouse_leave");
inline const QString kComboSelChange = QStringLiteral("on_cb_sel_change"); // index
inline const QString kEditChanged = QStringLiteral("on_re_notify");        // text edited by the user
inline const QString kTrayNotify = QStringLiteral("on_EventTrayNotify");   // message, wParam, lParam
} // namespace evt

// One event raised by an element: the sender and the fields its kind fills in.
struct SEvent
{
    QString name;
    SElement* sender = nullptr;
    QString senderName;
    int senderId = 0;

    HSTREEITEM itemOld = 0;
    HSTREEITEM itemNew = 0;
    bool rightClick = false;
    int index = -1;
    int oldIndex = -1;
    int value = 0;
    QRect rect;
    quintptr userData = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;

    bool handled = false;
};

using SEventHandler = std::function<void(SEvent&)>;

} // namespace toolkit
