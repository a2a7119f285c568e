#include "toolkit/STreeCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SSkin.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace toolkit {

namespace {

bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(QObject* parent, const int* height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(*height_);
        return s;
    }

private:
    const int* height_;
};

} // namespace

class STreeCtrl::Item : public QTreeWidgetItem
{
public:
    explicit Item(HSTREEITEM h) : handle(h) {}
    HSTREEITEM handle;
    LPARAM data = 0;
    int image = -1;
    int selectedImage = -1;
};

STreeCtrl::STreeCtrl()
{
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new RowDelegate(this, &itemHeight_));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(18);
    setFocusPolicy(Qt::StrongFocus);
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
    UpdateStyle();
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                if (inRightClick_)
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
    items_.clear();
}

HSTREEITEM STreeCtrl::HandleOf(QTreeWidgetItem* item)
{
    return item ? static_cast<Item*>(item)->handle : 0;
}

STreeCtrl::Item* STreeCtrl::ItemOf(HSTREEITEM item) const
{
    return items_.value(item, nullptr);
}

bool STreeCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    SApplication* app = SApplication::Instance();
    auto color = [&](QColor& field) {
        auto c = app ? app->ParseColor(value) : attr::ToColor(value);
        if (!c)
            return false;
        field = *c;
        UpdateStyle();
        return true;
    };
    if (Is(name, "itemHeight")) {
        auto v = attr::ToInt(value);
        if (!v || *v <= 0)
            return false;
        itemHeight_ = *v;
        doItemsLayout();
        return true;
    }
    if (Is(name, "indent")) {
        auto v = attr::ToInt(value);
        if (!v || *v < 0)
            return false;
        setIndentation(*v);
        return true;
    }
    if (Is(name, "itemMargin"))
        return attr::ToInt(value).has_value();
    if (Is(name, "colorItemSelBkgnd"))
        return color(selBkgnd_);
    if (Is(name, "colorItemHoverBkgnd") || Is(name, "colorItemHotBkgnd"))
        return color(hotBkgnd_);
    if (Is(name, "colorItemText"))
        return color(itemText_);
    if (Is(name, "rightClickSel")) {
        auto v = attr::ToBool(value);
        if (!v)
            return false;
        rightClickSel_ = *v;
        return true;
    }
    if (Is(name, "iconSkin")) {
        iconSkin_ = app && !value.isEmpty() ? app->GetSkin(value) : nullptr;
        RebuildIcons();
        return true;
    }
    if (Is(name, "hasLines")) {
        auto v = attr::ToBool(value);
        if (!v)
            return false;
        setRootIsDecorated(true);
        return true;
    }
    if (Is(name, "checkBox") || Is(name, "toggleSkin") || Is(name, "lineSkin") ||
        Is(name, "colorItemSelText"))
        return true;
    return SElement::SetAttribute(name, value, loading);
}

void STreeCtrl::UpdateStyle()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, BackgroundColor().isValid() ? BackgroundColor() : QColor(Qt::transparent));
    pal.setColor(QPalette::Text, itemText_);
    pal.setColor(QPalette::HighlightedText, itemText_);
    pal.setColor(QPalette::Highlight, selBkgnd_);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTreeView { background: %1; border: none; outline: 0; }"
                                 "QTreeView::item { color: %2; }"
                                 "QTreeView::item:hover { background: %3; }"
                                 "QTreeView::item:selected { background: %4; color: %2; }")
                      .arg(BackgroundColor().isValid() ? BackgroundColor().name(QColor::HexArgb)
                                                       : QStringLiteral("transparent"),
                           itemText_.name(QColor::HexArgb), hotBkgnd_.name(QColor::HexArgb),
                           selBkgnd_.name(QColor::HexArgb)));
}

void STreeCtrl::RebuildIcons()
{
    icons_.clear();
    if (iconSkin_) {
        const QSize s = iconSkin_->GetSkinSize();
        for (int i = 0; i < iconSkin_->GetStates() && !s.isEmpty(); ++i) {
            QPixmap pm(s * 2);
            pm.setDevicePixelRatio(2.0);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            iconSkin_->Draw(p, QRect(QPoint(0, 0), s), i);
            p.end();
            icons_.append(QIcon(pm));
        }
        setIconSize(s);
    }
    for (Item* item : std::as_const(items_))
        ApplyIcon(item);
}

void STreeCtrl::ApplyIcon(Item* item)
{
    const int index = item->isSelected() && item->selectedImage >= 0 ? item->selectedImage : item->image;
    if (index >= 0 && index < icons_.size())
        item->setIcon(0, icons_[index]);
    else if (!item->icon(0).isNull())
        item->setIcon(0, QIcon());
}

HSTREEITEM STreeCtrl::InsertItem(const QString& text, int image, int selectedImage, LPARAM data,
                                 HSTREEITEM parent, HSTREEITEM after)
{
    Item* parentItem = nullptr;
    if (parent != STVI_ROOT) {
        parentItem = ItemOf(parent);
        if (!parentItem)
            return 0;
    }
    const HSTREEITEM handle = next_++;
    auto* item = new Item(handle);
    item->setText(0, text);
    item->data = data;
    item->image = image;
    item->selectedImage = selectedImage;
    if (image >= 0 && image < icons_.size())
        item->setIcon(0, icons_[image]);
    if (after == STVI_LAST || after == STVI_ROOT) {
        if (parentItem)
            parentItem->addChild(item);
        else
            addTopLevelItem(item);
    } else {
        int index = 0;
        if (after != STVI_FIRST) {
            Item* prev = ItemOf(after);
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
    items_.insert(handle, item);
    Notify(ItemChange::Inserted, handle);
    return handle;
}

void STreeCtrl::Notify(ItemChange change, HSTREEITEM item) const
{
    if (observer_)
        observer_(change, item);
}

bool STreeCtrl::DeleteItem(HSTREEITEM handle)
{
    Item* item = ItemOf(handle);
    if (!item)
        return false;
    QList<QTreeWidgetItem*> pending{item};
    QList<HSTREEITEM> removed;
    while (!pending.isEmpty()) {
        QTreeWidgetItem* i = pending.takeLast();
        removed.append(HandleOf(i));
        items_.remove(removed.last());
        for (int c = 0; c < i->childCount(); ++c)
            pending.append(i->child(c));
    }
    delete item;
    for (HSTREEITEM h : std::as_const(removed))
        Notify(ItemChange::Removed, h);
    return true;
}

void STreeCtrl::RemoveAllItems()
{
    const QList<HSTREEITEM> removed = items_.keys();
    items_.clear();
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
        if (rightClickSel_) {
            inRightClick_ = true;
            setCurrentItem(hit);
            if (!hit)
                clearSelection();
            inRightClick_ = false;
        }
        SEvent e = MakeEvent(evt::kTreeSelChanged);
        e.itemOld = before;
        e.itemNew = HandleOf(hit);
        e.rightClick = true;
        FireEvent(e);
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
    if (!item || item->childCount() == 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(itemText_, 1.4));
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
