/*
 * A browser-style tab strip. SChromeTabCtrl owns a ChromeTabBar that fills its contents rect and
 * paints its tabs itself. Each tab stores a generated id in its tab data, and per-tab user data
 * lives in a hash keyed by that id, so both survive drags. Every tab gets a CloseButton whose
 * click fires a close event and then removes the tab. All selection changes pass through
 * OnCurrentChanged, which skips unchanged indices and is muted by m_suppress while tabs are
 * inserted or removed.
 */
#include "toolkit/SChromeTabCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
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
    CloseButton(SSkinObj* skin, QWidget* parent) : QAbstractButton(parent), m_skin(skin)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        const QSize s = m_skin ? m_skin->GetSkinSize() : QSize(16, 16);
        // An empty skin size also falls back to 16x16, so the button never collapses to nothing.
        setFixedSize(s.isEmpty() ? QSize(16, 16) : s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // 0 is normal, 1 is hover and 2 is pressed; skins receive this state directly.
        const int state = isDown() ? 2 : (underMouse() ? 1 : 0);
        if (m_skin) {
            m_skin->Draw(painter, rect(), state);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(state ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xAA, 0xAA, 0xAA), 1.5));
        // Without a skin, an X is drawn inside a 4.5 px inset, white while hovered or pressed and
        // grey otherwise.
        const QRectF r = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        painter.drawLine(r.topLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomLeft());
    }
    bool event(QEvent* e) override
    {
        // Repainting on enter and leave lets the hover colour follow underMouse.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(e);
    }

private:
    SSkinObj* m_skin;
};

} // namespace

class ChromeTabBar : public QTabBar
{
public:
    explicit ChromeTabBar(SChromeTabCtrl* owner) : QTabBar(owner), m_owner(owner)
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
        // Every tab gets the same width: the desired width, shrunk to an equal share of the
        // control, but never under 40 px. At 600 px with 5 tabs and a desired width of 200, each
        // tab is 120 px. With 20 tabs the share is 30, which is clamped to 40, so the strip
        // overflows, since scroll buttons are off.
        const int fit = m_owner->width() / n;
        Q_UNUSED(index);
        return {qMax(40, qMin(m_owner->m_desiredWidth, fit)), m_owner->height()};
    }
    // Returning the full size keeps the style from squeezing tabs below the computed width.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            // The current tab is state 2, the tab under the cursor is 1 and all others are 0. The
            // cursor is read from the global position because paint events carry none.
            const int state = i == currentIndex() ? 2 : (underMouse() && r.contains(mouse) ? 1 : 0);
            if (m_owner->m_tabSkin) {
                const auto* list = dynamic_cast<const SSkinImgList*>(m_owner->m_tabSkin);
                m_owner->m_tabSkin->Draw(painter, r, list ? list->MapState(state) : state);
            } else {
                painter.fillRect(r, state == 2
                                        ? QColor(0x3D, 0x3D, 0x3D)
                                        : (state == 1 ? QColor(0x2A, 0x2D, 0x2E) : QColor(0x25, 0x25, 0x26)));
            }
            QRect textRect = r.marginsRemoved(m_owner->m_tabPadding);
            // The title stops 2 px left of the close button so the two never overlap, and it is
            // elided to fit the space that remains.
            if (QWidget* b = tabButton(i, QTabBar::RightSide))
                textRect.setRight(b->geometry().left() - 2);
            textRect.adjust(4, 0, 0, 0);
            painter.setPen(m_owner->m_tabText);
            painter.setFont(font());
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(tabText(i), Qt::ElideRight, textRect.width()));
        }
    }
    void tabLayoutChange() override
    {
        QTabBar::tabLayoutChange();
        // Qt repositions tab buttons in its own layout pass, so the custom placement has to be
        // applied again afterwards.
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
            // The default spot is 5 px in from the tab's right edge, vertically centred.
            QPoint at(r.right() - b->width() - 5, r.top() + (r.height() - b->height()) / 2);
            const auto& pos = m_owner->m_closePos;
            if (pos.size() >= 2) {
                // End counts back from the far edge, Center counts from the middle, and any other
                // reference counts from the near edge.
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
                // The offset is a fraction of the button size. For a 150 px tab at x 200, End 10
                // gives 340, and an x offset of -1 on a 16 px button moves it to 324.
                at = QPoint(coord(pos[0], r.left(), r.width()) + int(m_owner->m_closeOffset.x() * b->width()),
                            coord(pos[1], r.top(), r.height()) +
                                int(m_owner->m_closeOffset.y() * b->height()));
            }
            b->move(at);
        }
    }

private:
    SChromeTabCtrl* m_owner;
};

SChromeTabCtrl::SChromeTabCtrl()
{
    m_bar = new ChromeTabBar(this);
    if (SApplication* app = SApplication::Instance())
        m_bar->setFont(app->DefaultFont());
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) { OnCurrentChanged(index); });
    // Dragging the current tab changes only its index. m_lastSel follows it silently, so a move
    // raises no selection event and the next real change reports the right oldIndex.
    connect(m_bar, &QTabBar::tabMoved, this, [this](int, int) { m_lastSel = m_bar->currentIndex(); });
}

bool SChromeTabCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SChromeTabCtrl;
    using C = const SAttrCall&;
    using Table = SAttrTable<SChromeTabCtrl>;
    // tabDesiredSize is bound with a minimum of 1. The listed ignored names are accepted without
    // effect instead of falling through to SElement.
    static const Table table{
        {{"tabDesiredSize"}, &Table::BindAtLeast<&T::m_desiredWidth, 1>},
        {{"enableDrag"},
         [](T& t, C c) {
             return ApplyAttr<bool>(c, [&t](bool v) { t.m_bar->setMovable(v); });
         }},
        {{"tabAlign", "enableClose", "animateSteps"}, &Table::Ignore},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void SChromeTabCtrl::ApplyTabStyle(const QString& name, const QString& value)
{
    SApplication* app = SApplication::Instance();
    if (Is(name, "skin")) {
        m_tabSkin = app ? app->GetSkin(value) : nullptr;
    } else if (Is(name, "colorText")) {
        if (auto c = ParseColorAttr(value))
            m_tabText = *c;
    } else if (Is(name, "padding")) {
        if (auto m = attr::ToMargins(value))
            m_tabPadding = *m;
    } else if (Is(name, "font") && app) {
        if (auto f = attr::ToFont(value, app->DefaultFont()))
            m_bar->setFont(*f);
    }
}

void SChromeTabCtrl::ApplyCloseStyle(const QString& name, const QString& value)
{
    SApplication* app = SApplication::Instance();
    // Close buttons take their skin when InsertTab creates them, so a skin set here affects only
    // tabs inserted later.
    if (Is(name, "skin"))
        m_closeSkin = app ? app->GetSkin(value) : nullptr;
    else if (Is(name, "pos"))
        SLayoutParams::ParsePos(value, m_closePos);
    else if (Is(name, "offset"))
        m_closeOffset = attr::ToPointF(value).value_or(QPointF());
}

bool SChromeTabCtrl::CreateChildren(const SXmlNode& node)
{
    for (const auto& child : node.children) {
        // Each child's attributes are routed by the child's name. newBtnStyle is accepted but its
        // attributes are not applied, and any other name only logs a warning.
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
    // Ids start at 1 and only grow, so the 0 that TabAt returns never names a real tab.
    const TabId id = m_nextId++;
    // Qt signals a new current tab when the first tab is inserted. Muting that signal keeps
    // OnCurrentChanged from running before the tab's id and close button exist.
    m_suppress = true;
    const int at = m_bar->insertTab(index < 0 ? m_bar->count() : index, title);
    m_suppress = false;
    m_bar->setTabData(at, QVariant::fromValue<qulonglong>(id));
    auto* close = new CloseButton(m_closeSkin, m_bar);
    // The button captures the id, not the index, so it still closes the right tab after drags.
    // IndexOf resolves the id at click time.
    connect(close, &QAbstractButton::clicked, this, [this, id] { CloseTab(IndexOf(id)); });
    m_bar->setTabButton(at, QTabBar::RightSide, close);
    static_cast<ChromeTabBar*>(m_bar)->PlaceCloseButtons();
    // Inserting the first tab makes it current without our say: report what is.
    if (m_bar->currentIndex() != m_lastSel)
        OnCurrentChanged(m_bar->currentIndex());
    return id;
}

void SChromeTabCtrl::CloseTab(int index)
{
    if (index < 0 || index >= m_bar->count())
        return;
    const TabId id = TabAt(index);
    SEvent e = MakeEvent(evt::kChromeTabClose);
    e.index = index;
    // The close event fires before removal, so handlers can still read the tab's index and user
    // data.
    e.userData = GetTabData(id);
    // A handler may destroy the whole control; QPointer detects that, and the removal is then
    // skipped.
    QPointer<QWidget> alive(this);
    FireEvent(e);
    // If a handler already removed the tab, IndexOf yields -1 and RemoveTabAt returns false, so
    // nothing else happens.
    if (alive)
        RemoveTab(id); // may already be gone if a handler removed it
}

bool SChromeTabCtrl::RemoveTab(TabId id)
{
    return RemoveTabAt(IndexOf(id));
}

bool SChromeTabCtrl::RemoveTabAt(int index)
{
    if (index < 0 || index >= m_bar->count())
        return false;
    // The user data is dropped first, while the index still maps to this tab's id.
    m_userData.remove(TabAt(index));
    m_suppress = true;
    const int before = m_bar->currentIndex();
    m_bar->removeTab(index);
    // OnCurrentChanged is called when the current index shifted or the current tab itself was
    // removed. For example, removing tab 0 while tab 3 is current leaves current at 2. Otherwise
    // only m_lastSel is synced.
    m_suppress = false;
    // Qt moves the selection by itself when the current tab goes; report it.
    if (m_bar->currentIndex() != before || index == before)
        OnCurrentChanged(m_bar->currentIndex());
    else
        m_lastSel = m_bar->currentIndex();
    return true;
}

int SChromeTabCtrl::IndexOf(TabId id) const
{
    for (int i = 0; i < m_bar->count(); ++i) {
        if (m_bar->tabData(i).toULongLong() == id)
            return i;
    }
    return -1;
}

SChromeTabCtrl::TabId SChromeTabCtrl::TabAt(int index) const
{
    if (index < 0 || index >= m_bar->count())
        return 0;
    return m_bar->tabData(index).toULongLong();
}

bool SChromeTabCtrl::SetCurSel(int index)
{
    if (index < -1 || index >= m_bar->count())
        return false;
    m_bar->setCurrentIndex(index);
    // If the signal from setCurrentIndex already reported the change, m_lastSel equals index and
    // this call is skipped.
    if (index != m_lastSel)
        OnCurrentChanged(index);
    return true;
}

bool SChromeTabCtrl::SetTabTitle(TabId id, const QString& title)
{
    const int i = IndexOf(id);
    if (i < 0)
        return false;
    m_bar->setTabText(i, title);
    return true;
}

void SChromeTabCtrl::OnCurrentChanged(int index)
{
    // The previous index goes out as oldIndex, so handlers see where the selection came from.
    if (m_suppress || index == m_lastSel)
        return;
    const int old = m_lastSel;
    m_lastSel = index;
    SEvent e = MakeEvent(evt::kChromeTabSelChanged);
    e.oldIndex = old;
    e.index = index;
    FireEvent(e);
}

void SChromeTabCtrl::resizeEvent(QResizeEvent* event)
{
    SElementT<QWidget>::resizeEvent(event);
    // The bar fills the contents rect, and tabSizeHint divides the owner's width, so resizing
    // reflows the tab widths.
    m_bar->setGeometry(contentsRect());
}

QSize SChromeTabCtrl::sizeHint() const
{
    return {m_desiredWidth, 28};
}

} // namespace toolkit
