#pragma once

#include "toolkit/SWindow.h"

#include <QTabBar>

namespace toolkit {

// "page": a page of a tab control, its header text in `title`.
class STabPage : public SWindow
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    const QString& Title() const { return m_title; }

private:
    QString m_title;
};

// "tabctrl": pages of which one shows; headers only when `tabHeight` is not 0.
class STabCtrl : public SElementT<QWidget>
{
public:
    STabCtrl();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void AddChildWidget(QWidget* child) override;
    void OnInitFinished() override;

    int GetCurSel() const { return m_current; }
    // Selects a page; raises on_tab_sel_changed when the selection changes.
    bool SetCurSel(int index);
    int GetItemCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* GetItem(int index) const;
    // Appends (or inserts) pages built from XML text: one <page> or several
    // inside any wrapper element. Returns the index of the first page, -1 on failure.
    int InsertItem(const QString& xml, int index = -1);
    bool RemoveItem(int index);
    void RemoveAllItems();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void InsertPage(QWidget* page, int index);
    void LayoutPages();
    void SyncHeader();

    QTabBar* m_header = nullptr;
    QList<QWidget*> m_pages;
    int m_current = -1;
    int m_pendingSel = 0;
    int m_tabHeight = 0;
    int m_tabWidth = 0;
    int m_tabPos = 0;
    int m_tabInterSize = 0;
    SSkinObj* m_tabSkin = nullptr;
    bool m_building = true;
};

} // namespace toolkit
