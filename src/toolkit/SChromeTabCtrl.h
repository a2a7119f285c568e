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
    int GetTabCount() const { return m_bar->count(); }
    int IndexOf(TabId id) const;
    TabId TabAt(int index) const;
    int GetCurSel() const { return m_bar->currentIndex(); }
    // Selects a tab (-1: none); the selection event follows a change.
    bool SetCurSel(int index);
    void SetTabData(TabId id, quintptr data) { m_userData.insert(id, data); }
    quintptr GetTabData(TabId id) const { return m_userData.value(id, 0); }
    bool SetTabTitle(TabId id, const QString& title);
    QString GetTabTitle(int index) const { return m_bar->tabText(index); }
    // Asks to close the tab at index as its close button does.
    void CloseTab(int index);
    QTabBar* TabBar() const { return m_bar; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ChromeTabBar;
    void ApplyTabStyle(const QString& name, const QString& value);
    void ApplyCloseStyle(const QString& name, const QString& value);
    void OnCurrentChanged(int index);

    QTabBar* m_bar = nullptr;
    QHash<TabId, quintptr> m_userData;
    TabId m_nextId = 1;
    int m_lastSel = -1;
    int m_desiredWidth = 200;
    SSkinObj* m_tabSkin = nullptr;
    SSkinObj* m_closeSkin = nullptr;
    QColor m_tabText = QColor(0xCC, 0xCC, 0xCC);
    QMargins m_tabPadding;
    QList<SPosCoord> m_closePos;
    QPointF m_closeOffset;
    bool m_suppress = false;
};

} // namespace toolkit
