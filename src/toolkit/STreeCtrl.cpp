/*
 * Wraps QTreeWidget so callers address items by integer handles instead of item pointers.
 * InsertItem creates an Item carrying its handle, image indexes and data, and records it in
 * m_items. Every other method turns a handle back into the item through ItemOf, answering false, 0
 * or an empty value when the handle is unknown. Icons are the states of the iconSkin, rebuilt into
 * m_icons whenever the skin changes. Inserts, renames and removals reach the optional observer
 * after they happen, and selection changes and double clicks are raised as toolkit events.
 */
#include "toolkit/STreeCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SSkin.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace toolkit {

namespace {

// Gives every row the height m_height points to, so a new itemHeight takes effect on the next
// layout without replacing the delegate.
class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(QObject* parent, const int* height) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(*m_height);
        return s;
    }

private:
    const int* m_height;
};

} // namespace

// Every item in the tree is one of these, because only InsertItem adds items; HandleOf relies on
// that for its static_cast.
class STreeCtrl::Item : public QTreeWidgetItem
{
public:
    explicit Item(HSTREEITEM h) : handle(h) {}
    // Taken from m_next, which starts at 1 and only grows, so 0 never names an item and a removed
    // handle is never handed out again.
    HSTREEITEM handle;
    LPARAM data = 0;
    // Indexes into m_icons; -1, or any index past its end, shows no icon.
    int image = -1;
    int selectedImage = -1;
};

STreeCtrl::STreeCtrl()
{
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RowDelegate(this, &m_itemHeight));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(18);
    setFocusPolicy(Qt::StrongFocus);
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
    UpdateStyle();
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                // While a right click is being handled, mousePressEvent raises the one selection
                // event itself, with rightClick set.
                if (m_inRightClick)
                    return;
                SEvent e = MakeEvent(evt::kTreeSelChanged);
                e.itemOld = HandleOf(before);
                e.itemNew = HandleOf(now);
                FireEvent(e);
            });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        SEvent e = MakeEvent(evt::kTreeItemDbClick);
        e.itemNew = HandleOf(item);
        FireEvent(e);
    });
}

STreeCtrl::~STreeCtrl()
{
    // The items go with the widget; the handles must not outlive them.
    m_items.clear();
}

HSTREEITEM STreeCtrl::HandleOf(QTreeWidgetItem* item)
{
    // A null item gives 0, the same value as STVI_ROOT, so a top-level item's parent and an absent
    // item both read as 0.
    return item ? static_cast<Item*>(item)->handle : 0;
}

STreeCtrl::Item* STreeCtrl::ItemOf(HSTREEITEM item) const
{
    return m_items.value(item, nullptr);
}

bool STreeCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = STreeCtrl;
    using C = const SAttrCall&;
    using Table = SAttrTable<STreeCtrl>;
    static const Table table{
        {{"itemHeight"}, &Table::BindAtLeast<&T::m_itemHeight, 1, &T::doItemsLayout>},
        {{"indent"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             // A value that is not an integer, or is negative, is refused and the indentation
             // stays as it was.
             if (!v || *v < 0)
                 return false;
             t.setIndentation(*v);
             return true;
         }},
        {{"itemMargin"}, &Table::Check<int>},
        {{"colorItemSelBkgnd"}, &Table::Bind<&T::m_selBkgnd, &T::UpdateStyle>},
        {{"colorItemHoverBkgnd", "colorItemHotBkgnd"}, &Table::Bind<&T::m_hotBkgnd, &T::UpdateStyle>},
        {{"colorItemText"}, &Table::Bind<&T::m_itemText, &T::UpdateStyle>},
        {{"rightClickSel"}, &Table::Bind<&T::m_rightClickSel>},
        {{"iconSkin"},
         [](T& t, C c) {
             SApplication* app = SApplication::Instance();
             // An empty value, or no application, clears the skin; RebuildIcons then empties
             // m_icons and strips every item's icon.
             t.m_iconSkin = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
             t.RebuildIcons();
             return true;
         }},
        {{"hasLines"},
         [](T& t, C c) {
             // Only a true value is accepted; a false one is reported as unused, and root
             // decoration stays as it was.
             if (!attr::ToBool(c.value))
                 return false;
             t.setRootIsDecorated(true);
             return true;
         }},
        {{"checkBox", "toggleSkin", "lineSkin", "colorItemSelText"}, &Table::Ignore},
    };
    // Apply gives an empty optional for names not in the table; otherwise its bool says whether
    // the value was used.
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void STreeCtrl::UpdateStyle()
{
    QPalette pal = palette();
    // An invalid background colour falls back to transparent, both here and in the style sheet
    // below.
    pal.setColor(QPalette::Base, BackgroundColor().isValid() ? BackgroundColor() : QColor(Qt::transparent));
    pal.setColor(QPalette::Text, m_itemText);
    pal.setColor(QPalette::HighlightedText, m_itemText);
    pal.setColor(QPalette::Highlight, m_selBkgnd);
    setPalette(pal);
    // HexArgb keeps the alpha, so the default selection colour becomes #aa429cd6.
    setStyleSheet(QStringLiteral("QTreeView { background: %1; border: none; outline: 0; }"
                                 "QTreeView::item { color: %2; }"
                                 "QTreeView::item:hover { background: %3; }"
                                 "QTreeView::item:selected { background: %4; color: %2; }"
                                 // Item tooltips in the tree's own colours.
                                 "QToolTip { background: #252526; color: %2; border: 1px solid #3D3D3D; }")
                      .arg(BackgroundColor().isValid() ? BackgroundColor().name(QColor::HexArgb)
                                                       : QStringLiteral("transparent"),
                           m_itemText.name(QColor::HexArgb), m_hotBkgnd.name(QColor::HexArgb),
                           m_selBkgnd.name(QColor::HexArgb)));
}

void STreeCtrl::RebuildIcons()
{
    m_icons.clear();
    if (m_iconSkin) {
        const QSize s = m_iconSkin->GetSkinSize();
        // Each skin state becomes one icon, its position being the image number items use; an
        // empty skin size yields no icons.
        for (int i = 0; i < m_iconSkin->GetStates() && !s.isEmpty(); ++i) {
            // Painted at twice the size with a device pixel ratio of 2: a 16x16 skin gives a 32x32
            // pixmap that is shown at 16x16.
            QPixmap pm(s * 2);
            pm.setDevicePixelRatio(2.0);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            m_iconSkin->Draw(p, QRect(QPoint(0, 0), s), i);
            p.end();
            m_icons.append(QIcon(pm));
        }
        setIconSize(s);
    }
    // Existing items are given their icons again, because the indexes they hold now point into the
    // new list.
    for (Item* item : std::as_const(m_items))
        ApplyIcon(item);
}

void STreeCtrl::ApplyIcon(Item* item)
{
    // The selected image applies only while the item is selected and has one: image 2 with
    // selectedImage 5 shows icon 5 when selected and icon 2 otherwise.
    const int index = item->isSelected() && item->selectedImage >= 0 ? item->selectedImage : item->image;
    // An index outside m_icons clears any icon the item already shows.
    if (index >= 0 && index < m_icons.size())
        item->setIcon(0, m_icons[index]);
    else if (!item->icon(0).isNull())
        item->setIcon(0, QIcon());
}

HSTREEITEM STreeCtrl::InsertItem(const QString& text, int image, int selectedImage, LPARAM data,
                                 HSTREEITEM parent, HSTREEITEM after)
{
    Item* parentItem = nullptr;
    // A parent handle must name an existing item; STVI_ROOT puts the new item at top level.
    if (parent != STVI_ROOT) {
        parentItem = ItemOf(parent);
        if (!parentItem)
            return 0;
    }
    const HSTREEITEM handle = m_next++;
    auto* item = new Item(handle);
    item->setText(0, text);
    item->data = data;
    item->image = image;
    item->selectedImage = selectedImage;
    // Only the normal image is applied here, because a new item is not selected.
    if (image >= 0 && image < m_icons.size())
        item->setIcon(0, m_icons[image]);
    // STVI_LAST or 0 appends, STVI_FIRST inserts at index 0, and any other value is taken as the
    // handle of the sibling to follow.
    if (after == STVI_LAST || after == STVI_ROOT) {
        if (parentItem)
            parentItem->addChild(item);
        else
            addTopLevelItem(item);
    } else {
        int index = 0;
        if (after != STVI_FIRST) {
            Item* prev = ItemOf(after);
            // A sibling at position 3 gives index 4; a handle that names no item gives -1, and the
            // new item is then appended.
            index = prev ? (parentItem ? parentItem->indexOfChild(prev) : indexOfTopLevelItem(prev)) + 1 : -1;
        }
        if (index < 0) {
            if (parentItem)
                parentItem->addChild(item);
            else
                addTopLevelItem(item);
        } else if (parentItem) {
            parentItem->insertChild(index, item);
        } else {
            insertTopLevelItem(index, item);
        }
    }
    // The observer hears of the item only once it is both in the tree and in m_items, so it can
    // already query the handle.
    m_items.insert(handle, item);
    Notify(ItemChange::Inserted, handle);
    return handle;
}

void STreeCtrl::Notify(ItemChange change, HSTREEITEM item) const
{
    if (m_observer)
        m_observer(change, item);
}

bool STreeCtrl::DeleteItem(HSTREEITEM handle)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    // The subtree is walked with a stack so that every descendant's handle leaves m_items before
    // delete frees the whole subtree; for A with children B and C the handles go A, C, B.
    QList<QTreeWidgetItem*> pending{item};
    QList<HSTREEITEM> removed;
    while (!pending.isEmpty()) {
        QTreeWidgetItem* i = pending.takeLast();
        removed.append(HandleOf(i));
        m_items.remove(removed.last());
        for (int c = 0; c < i->childCount(); ++c)
            pending.append(i->child(c));
    }
    delete item;
    // Observers are told only after the items are gone, so ItemExists is already false for each
    // handle they receive.
    for (HSTREEITEM h : std::as_const(removed))
        Notify(ItemChange::Removed, h);
    return true;
}

void STreeCtrl::RemoveAllItems()
{
    // The handles are collected before clearing, in hash order rather than tree order.
    const QList<HSTREEITEM> removed = m_items.keys();
    m_items.clear();
    clear();
    for (HSTREEITEM h : removed)
        Notify(ItemChange::Removed, h);
}

QString STreeCtrl::GetItemText(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item ? item->text(0) : QString();
}

bool STreeCtrl::SetItemText(HSTREEITEM handle, const QString& text)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    item->setText(0, text);
    Notify(ItemChange::Renamed, handle);
    return true;
}

QString STreeCtrl::GetItemToolTip(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item ? item->toolTip(0) : QString();
}

bool STreeCtrl::SetItemToolTip(HSTREEITEM handle, const QString& text)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    item->setToolTip(0, text);
    return true;
}

LPARAM STreeCtrl::GetItemData(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item ? item->data : 0;
}

bool STreeCtrl::SetItemData(HSTREEITEM handle, LPARAM data)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    item->data = data;
    return true;
}

bool STreeCtrl::GetItemImage(HSTREEITEM handle, int& image, int& selectedImage) const
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    image = item->image;
    selectedImage = item->selectedImage;
    return true;
}

bool STreeCtrl::SetItemImage(HSTREEITEM handle, int image, int selectedImage)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    item->image = image;
    item->selectedImage = selectedImage;
    ApplyIcon(item);
    return true;
}

bool STreeCtrl::Expand(HSTREEITEM handle, int code)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    // Any code other than the three TVE values returns false and leaves the item unchanged.
    switch (code) {
    case TVE_COLLAPSE:
        item->setExpanded(false);
        break;
    case TVE_EXPAND:
        item->setExpanded(true);
        break;
    case TVE_TOGGLE:
        item->setExpanded(!item->isExpanded());
        break;
    default:
        return false;
    }
    return true;
}

bool STreeCtrl::IsExpanded(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item && item->isExpanded();
}

HSTREEITEM STreeCtrl::GetSelectedItem() const
{
    return HandleOf(currentItem());
}

bool STreeCtrl::SelectItem(HSTREEITEM handle, bool ensureVisible)
{
    // Handle 0 clears the current item, which raises a selection event like any other change.
    if (handle == 0) {
        setCurrentItem(nullptr);
        return true;
    }
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    setCurrentItem(item);
    if (ensureVisible)
        scrollToItem(item);
    return true;
}

HSTREEITEM STreeCtrl::GetRootItem() const
{
    return HandleOf(topLevelItem(0));
}

HSTREEITEM STreeCtrl::GetParentItem(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item ? HandleOf(item->parent()) : 0;
}

HSTREEITEM STreeCtrl::GetChildItem(HSTREEITEM handle) const
{
    if (handle == STVI_ROOT)
        return GetRootItem();
    Item* item = ItemOf(handle);
    return item && item->childCount() > 0 ? HandleOf(item->child(0)) : 0;
}

HSTREEITEM STreeCtrl::GetNextSiblingItem(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    if (!item)
        return 0;
    if (QTreeWidgetItem* parent = item->parent()) {
        const int i = parent->indexOfChild(item);
        // Past the last sibling, child() and topLevelItem() return null, which HandleOf turns into
        // 0.
        return HandleOf(parent->child(i + 1));
    }
    return HandleOf(topLevelItem(indexOfTopLevelItem(item) + 1));
}

bool STreeCtrl::ItemHasChildren(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item && item->childCount() > 0;
}

bool STreeCtrl::SetItemHidden(HSTREEITEM handle, bool hidden)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    if (item->isHidden() != hidden)
        item->setHidden(hidden);
    return true;
}

bool STreeCtrl::IsItemHidden(HSTREEITEM handle) const
{
    Item* item = ItemOf(handle);
    return item && item->isHidden();
}

QList<HSTREEITEM> STreeCtrl::GetChildItems(HSTREEITEM handle) const
{
    QList<HSTREEITEM> children;
    const QTreeWidgetItem* parent = handle == STVI_ROOT ? invisibleRootItem() : ItemOf(handle);
    if (!parent)
        return children;
    children.reserve(parent->childCount());
    for (int i = 0; i < parent->childCount(); ++i)
        children.append(HandleOf(parent->child(i)));
    return children;
}

HSTREEITEM STreeCtrl::HitTest(const QPoint& pos) const
{
    return HandleOf(itemAt(pos));
}

void STreeCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        QTreeWidgetItem* hit = itemAt(event->position().toPoint());
        const HSTREEITEM before = GetSelectedItem();
        // Without rightClickSel the selection stays, yet the event below still fires with the item
        // under the mouse as itemNew and the selected item as itemOld.
        if (m_rightClickSel) {
            // Mutes the currentItemChanged handler so that setCurrentItem does not raise a second,
            // plain selection event.
            m_inRightClick = true;
            setCurrentItem(hit);
            // A click on empty space leaves no current item and also clears the selection, so
            // itemNew is 0.
            if (!hit)
                clearSelection();
            m_inRightClick = false;
        }
        SEvent e = MakeEvent(evt::kTreeSelChanged);
        e.itemOld = before;
        e.itemNew = HandleOf(hit);
        e.rightClick = true;
        FireEvent(e);
        // The base class never receives right presses, so only the code above decides the
        // selection.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void STreeCtrl::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // A small chevron in the text colour reads better on the dark background
    // than the style's arrows.
    QTreeWidgetItem* item = itemFromIndex(index);
    // Leaf rows draw nothing in the branch area: no arrow and no lines.
    if (!item || item->childCount() == 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_itemText, 1.4));
    // The chevron sits in the last indentation step, beside the item: with indentation 18 and
    // rect.right() at 35, its centre x is 26.
    const QPointF c(rect.right() - indentation() / 2.0, rect.center().y() + 0.5);
    if (item->isExpanded()) {
        painter->drawLine(c + QPointF(-3.5, -1.5), c + QPointF(0, 2));
        painter->drawLine(c + QPointF(0, 2), c + QPointF(3.5, -1.5));
    } else {
        painter->drawLine(c + QPointF(-1.5, -3.5), c + QPointF(2, 0));
        painter->drawLine(c + QPointF(2, 0), c + QPointF(-1.5, 3.5));
    }
    painter->restore();
}

} // namespace toolkit
