#pragma once

#include "toolkit/SElement.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <utility>

namespace toolkit {

inline constexpr HSTREEITEM STVI_ROOT = 0;
inline constexpr HSTREEITEM STVI_FIRST = 0xFFFF0001ull;
inline constexpr HSTREEITEM STVI_LAST = 0xFFFF0002ull;
inline constexpr int TVE_COLLAPSE = 1;
inline constexpr int TVE_EXPAND = 2;
inline constexpr int TVE_TOGGLE = 3;

// "treectrl": a tree whose items are addressed by stable 64-bit handles and
// carry an image index of `iconSkin` and a data word. Events:
// on_treectrl_sel_changed (itemOld, itemNew, rightClick) and
// on_treectrl_item_dbclick (itemNew). With `rightClickSel` a right click
// selects the item under the mouse (0 on empty space) and raises the
// selection event with rightClick set.
class STreeCtrl : public SElementT<QTreeWidget, false>
{
public:
    STreeCtrl();
    ~STreeCtrl() override;
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;

    HSTREEITEM InsertItem(const QString& text, int image = -1, int selectedImage = -1, LPARAM data = 0,
                          HSTREEITEM parent = STVI_ROOT, HSTREEITEM after = STVI_LAST);
    bool DeleteItem(HSTREEITEM item);
    void RemoveAllItems();
    bool ItemExists(HSTREEITEM item) const { return m_items.contains(item); }

    QString GetItemText(HSTREEITEM item) const;
    bool SetItemText(HSTREEITEM item, const QString& text);
    // The text shown while the mouse rests on the item (empty: none).
    QString GetItemToolTip(HSTREEITEM item) const;
    bool SetItemToolTip(HSTREEITEM item, const QString& text);
    LPARAM GetItemData(HSTREEITEM item) const;
    bool SetItemData(HSTREEITEM item, LPARAM data);
    bool GetItemImage(HSTREEITEM item, int& image, int& selectedImage) const;
    bool SetItemImage(HSTREEITEM item, int image, int selectedImage);

    bool Expand(HSTREEITEM item, int code = TVE_EXPAND);
    bool IsExpanded(HSTREEITEM item) const;
    HSTREEITEM GetSelectedItem() const;
    bool SelectItem(HSTREEITEM item, bool ensureVisible = true);
    HSTREEITEM GetRootItem() const;
    HSTREEITEM GetParentItem(HSTREEITEM item) const;
    HSTREEITEM GetChildItem(HSTREEITEM item) const;
    HSTREEITEM GetNextSiblingItem(HSTREEITEM item) const;
    bool ItemHasChildren(HSTREEITEM item) const;
    // The children of an item (STVI_ROOT: the top-level items) in order.
    QList<HSTREEITEM> GetChildItems(HSTREEITEM item) const;
    int GetCount() const { return static_cast<int>(m_items.size()); }
    HSTREEITEM HitTest(const QPoint& pos) const;

    // A hidden item (with its children) takes no row; it keeps its handle,
    // text, data and place.
    bool SetItemHidden(HSTREEITEM item, bool hidden);
    bool IsItemHidden(HSTREEITEM item) const;

    // Told of every item added, renamed or removed (a removed group tells
    // its children too), after the change; for views kept beside the tree.
    enum class ItemChange
    {
        Inserted,
        Renamed,
        Removed,
    };
    using ItemObserver = std::function<void(ItemChange change, HSTREEITEM item)>;
    void SetItemObserver(ItemObserver observer) { m_observer = std::move(observer); }

    QSize sizeHint() const override { return {200, 200}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    class Item;
    Item* ItemOf(HSTREEITEM item) const;
    static HSTREEITEM HandleOf(QTreeWidgetItem* item);
    void ApplyIcon(Item* item);
    void UpdateStyle();
    void RebuildIcons();
    void Notify(ItemChange change, HSTREEITEM item) const;

    ItemObserver m_observer;
    QHash<HSTREEITEM, Item*> m_items;
    HSTREEITEM m_next = 1;
    QList<QIcon> m_icons;
    SSkinObj* m_iconSkin = nullptr;
    int m_itemHeight = 22;
    bool m_rightClickSel = false;
    bool m_inRightClick = false;
    QColor m_selBkgnd = QColor(0x42, 0x9C, 0xD6, 0xAA);
    QColor m_hotBkgnd = QColor(0x2A, 0x2D, 0x2E);
    QColor m_itemText = QColor(0xCC, 0xCC, 0xCC);
};

} // namespace toolkit
