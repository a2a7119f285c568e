#pragma once

#include "toolkit/SElement.h"

#include <QHash>
#include <QTabBar>

namespace toolkit {

// "chromeTabCtrl": a browser-like tab strip whose tabs have close buttons.
// Tabs are addressed by index or by a stable id that survives moves.
// Events: on_EventChromeTabClose (index, userData; before the strip removes
// the tab) and on_EventChromeTabSelChanged (oldIndex, index).
class SChromeTabCtrl : public SElementT<QWidget>
{
public:
    using TabId = quint64;

    SChromeTabCtrl();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    bool CreateChildren(const SXmlNode& node) override;

    // Adds a tab (at the end for index -1) and returns its id.
    TabId InsertTab(const QString& title, int index = -1);
    bool RemoveTab(TabId id);
    bool RemoveTabAt(int index);
    int GetTabCount() const { return bar_->count(); }
    int IndexOf(TabId id) const;
    TabId TabAt(int index) const;
    int GetCurSel() const { return bar_->currentIndex(); }
    // Selects a tab (-1: none); the selection event follows a change.
    bool SetCurSel(int index);
    void SetTabData(TabId id, quintptr data) { userData_.insert(id, data); }
    quintptr GetTabData(TabId id) const { return userData_.value(id, 0); }
    bool SetTabTitle(TabId id, const QString& title);
    QString GetTabTitle(int index) const { return bar_->tabText(index); }
    // Asks to close the tab at index as its close button does.
    void CloseTab(int index);
    QTabBar* TabBar() const { return bar_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChromeTabBar;
    void ApplyTabStyle(const QString& name, const QString& value);
    void ApplyCloseStyle(const QString& name, const QString& value);
    void OnCurrentChanged(int index);

    QTabBar* bar_ = nullptr;
    QHash<TabId, quintptr> userData_;
    TabId nextId_ = 1;
    int lastSel_ = -1;
    int desiredWidth_ = 200;
    SSkinObj* tabSkin_ = nullptr;
    SSkinObj* closeSkin_ = nullptr;
    QColor tabText_ = QColor(0xCC, 0xCC, 0xCC);
    QMargins tabPadding_;
    QList<SPosCoord> closePos_;
    QPointF closeOffset_;
    bool suppress_ = false;
};

} // namespace toolkit
