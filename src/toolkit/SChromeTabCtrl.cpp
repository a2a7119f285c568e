#include "toolkit/SChromeTabCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SSkin.h"
#include "toolkit/SXmlNode.h"

#include <QAbstractButton>
#include <QPainter>

namespace toolkit {

namespace {

bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

class CloseButton : public QAbstractButton
{
public:
    CloseButton(SSkinObj* skin, QWidget* parent) : QAbstractButton(parent), skin_(skin)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        const QSize s = skin_ ? skin_->GetSkinSize() : QSize(16, 16);
        setFixedSize(s.isEmpty() ? QSize(16, 16) : s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int state = isDown() ? 2 : (underMouse() ? 1 : 0);
        if (skin_) {
            skin_->Draw(painter, rect(), state);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(state ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xAA, 0xAA, 0xAA), 1.5));
        const QRectF r = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }

private:
    SSkinObj* skin_;
};

} // namespace

class ChromeTabBar : public QTabBar
{
public:
    explicit ChromeTabBar(SChromeTabCtrl* owner) : QTabBar(owner), owner_(owner)
    {
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideRight);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        // Changing the current tab lets the style lay out the buttons of
        // the old and the new current tab again, in its own place.
        connect(this, &QTabBar::currentChanged, this, [this] { PlaceCloseButtons(); });
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // Tabs shrink evenly once they no longer fit at their desired width.
        const int n = qMax(1, count());
        const int fit = owner_->width() / n;
        Q_UNUSED(index);
        return {qMax(40, qMin(owner_->desiredWidth_, fit)), owner_->height()};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const int state = i == currentIndex() ? 2 : (underMouse() && r.contains(mouse) ? 1 : 0);
            if (owner_->tabSkin_) {
                const auto* list = dynamic_cast<const SSkinImgList*>(owner_->tabSkin_);
                owner_->tabSkin_->Draw(painter, r, list ? list->MapState(state) : state);
            } else {
                painter.fillRect(r, state == 2
                                        ? QColor(0x3D, 0x3D, 0x3D)
                                        : (state == 1 ? QColor(0x2A, 0x2D, 0x2E) : QColor(0x25, 0x25, 0x26)));
            }
            QRect textRect = r.marginsRemoved(owner_->tabPadding_);
            if (QWidget* b = tabButton(i, QTabBar::RightSide))
                textRect.setRight(b->geometry().left() - 2);
            textRect.adjust(4, 0, 0, 0);
            painter.setPen(owner_->tabText_);
            painter.setFont(font());
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(tabText(i), Qt::ElideRight, textRect.width()));
        }
    }
    void tabLayoutChange() override
    {
        QTabBar::tabLayoutChange();
        PlaceCloseButtons();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QTabBar::resizeEvent(e);
        PlaceCloseButtons();
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverMove || e->type() == QEvent::HoverLeave)
            update();
        return QTabBar::event(e);
    }

public:
    void PlaceCloseButtons()
    {
        for (int i = 0; i < count(); ++i) {
            QWidget* b = tabButton(i, QTabBar::RightSide);
            if (!b)
                continue;
            const QRect r = tabRect(i);
            QPoint at(r.right() - b->width() - 5, r.top() + (r.height() - b->height()) / 2);
            const auto& pos = owner_->closePos_;
            if (pos.size() >= 2) {
                auto coord = [](const SPosCoord& c, int start, int length) {
                    switch (c.ref) {
                    case SPosCoord::End:
                        return start + length - int(c.value);
                    case SPosCoord::Center:
                        return start + length / 2 + int(c.value);
                    default:
                        return start + int(c.value);
                    }
                };
                at = QPoint(coord(pos[0], r.left(), r.width()) + int(owner_->closeOffset_.x() * b->width()),
                            coord(pos[1], r.top(), r.height()) + int(owner_->closeOffset_.y() * b->height()));
            }
            b->move(at);
        }
    }

private:
    SChromeTabCtrl* owner_;
};

SChromeTabCtrl::SChromeTabCtrl()
{
    bar_ = new ChromeTabBar(this);
    if (SApplication* app = SApplication::Instance())
        bar_->setFont(app->DefaultFont());
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) { OnCurrentChanged(index); });
    connect(bar_, &QTabBar::tabMoved, this, [this](int, int) { lastSel_ = bar_->currentIndex(); });
}

bool SChromeTabCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "tabDesiredSize")) {
        auto v = attr::ToInt(value);
        if (!v || *v <= 0)
            return false;
        desiredWidth_ = *v;
        return true;
    }
    if (Is(name, "enableDrag")) {
        auto v = attr::ToBool(value);
        if (!v)
            return false;
        bar_->setMovable(*v);
        return true;
    }
    if (Is(name, "tabAlign") || Is(name, "enableClose") || Is(name, "animateSteps"))
        return true;
    return SElement::SetAttribute(name, value, loading);
}

void SChromeTabCtrl::ApplyTabStyle(const QString& name, const QString& value)
{
    SApplication* app = SApplication::Instance();
    if (Is(name, "skin")) {
        tabSkin_ = app ? app->GetSkin(value) : nullptr;
    } else if (Is(name, "colorText")) {
        if (auto c = app ? app->ParseColor(value) : attr::ToColor(value))
            tabText_ = *c;
    } else if (Is(name, "padding")) {
        if (auto m = attr::ToMargins(value))
            tabPadding_ = *m;
    } else if (Is(name, "font") && app) {
        if (auto f = attr::ToFont(value, app->DefaultFont()))
            bar_->setFont(*f);
    }
}

void SChromeTabCtrl::ApplyCloseStyle(const QString& name, const QString& value)
{
    SApplication* app = SApplication::Instance();
    if (Is(name, "skin"))
        closeSkin_ = app ? app->GetSkin(value) : nullptr;
    else if (Is(name, "pos"))
        SLayoutParams::ParsePos(value, closePos_);
    else if (Is(name, "offset"))
        closeOffset_ = attr::ToPointF(value).value_or(QPointF());
}

bool SChromeTabCtrl::CreateChildren(const SXmlNode& node)
{
    for (const auto& child : node.children) {
        const bool tab = Is(child->name, "tabStyle");
        const bool close = Is(child->name, "closeBtnStyle") || Is(child->name, "closeStyle");
        for (const auto& a : child->attrs) {
            if (tab)
                ApplyTabStyle(a.name, a.value);
            else if (close)
                ApplyCloseStyle(a.name, a.value);
        }
        if (!tab && !close && !Is(child->name, "newBtnStyle"))
            qCWarning(lcToolkit).noquote() << "chromeTabCtrl: unknown child" << child->name;
    }
    return true;
}

SChromeTabCtrl::TabId SChromeTabCtrl::InsertTab(const QString& title, int index)
{
    const TabId id = nextId_++;
    suppress_ = true;
    const int at = bar_->insertTab(index < 0 ? bar_->count() : index, title);
    suppress_ = false;
    bar_->setTabData(at, QVariant::fromValue<qulonglong>(id));
    auto* close = new CloseButton(closeSkin_, bar_);
    connect(close, &QAbstractButton::clicked, this, [this, id] { CloseTab(IndexOf(id)); });
    bar_->setTabButton(at, QTabBar::RightSide, close);
    static_cast<ChromeTabBar*>(bar_)->PlaceCloseButtons();
    // Inserting the first tab makes it current without our say: report what is.
    if (bar_->currentIndex() != lastSel_)
        OnCurrentChanged(bar_->currentIndex());
    return id;
}

void SChromeTabCtrl::CloseTab(int index)
{
    if (index < 0 || index >= bar_->count())
        return;
    const TabId id = TabAt(index);
    SEvent e = MakeEvent(evt::kChromeTabClose);
    e.index = index;
    e.userData = GetTabData(id);
    QPointer<QWidget> alive(this);
    FireEvent(e);
    if (alive)
        RemoveTab(id); // may already be gone if a handler removed it
}

bool SChromeTabCtrl::RemoveTab(TabId id)
{
    return RemoveTabAt(IndexOf(id));
}

bool SChromeTabCtrl::RemoveTabAt(int index)
{
    if (index < 0 || index >= bar_->count())
        return false;
    userData_.remove(TabAt(index));
    suppress_ = true;
    const int before = bar_->currentIndex();
    bar_->removeTab(index);
    suppress_ = false;
    // Qt moves the selection by itself when the current tab goes; report it.
    if (bar_->currentIndex() != before || index == before)
        OnCurrentChanged(bar_->currentIndex());
    else
        lastSel_ = bar_->currentIndex();
    return true;
}

int SChromeTabCtrl::IndexOf(TabId id) const
{
    for (int i = 0; i < bar_->count(); ++i) {
        if (bar_->tabData(i).toULongLong() == id)
            return i;
    }
    return -1;
}

SChromeTabCtrl::TabId SChromeTabCtrl::TabAt(int index) const
{
    if (index < 0 || index >= bar_->count())
        return 0;
    return bar_->tabData(index).toULongLong();
}

bool SChromeTabCtrl::SetCurSel(int index)
{
    if (index < -1 || index >= bar_->count())
        return false;
    bar_->setCurrentIndex(index);
    if (index != lastSel_)
        OnCurrentChanged(index);
    return true;
}

bool SChromeTabCtrl::SetTabTitle(TabId id, const QString& title)
{
    const int i = IndexOf(id);
    if (i < 0)
        return false;
    bar_->setTabText(i, title);
    return true;
}

void SChromeTabCtrl::OnCurrentChanged(int index)
{
    if (suppress_ || index == lastSel_)
        return;
    const int old = lastSel_;
    lastSel_ = index;
    SEvent e = MakeEvent(evt::kChromeTabSelChanged);
    e.oldIndex = old;
    e.index = index;
    FireEvent(e);
}

void SChromeTabCtrl::resizeEvent(QResizeEvent* event)
{
    SElementT<QWidget>::resizeEvent(event);
    bar_->setGeometry(contentsRect());
}

QSize SChromeTabCtrl::sizeHint() const
{
    return {desiredWidth_, 28};
}

} // namespace toolkit
