/*
 * Implements the common part of every form element. Attribute strings from the form language go
 * through one static name-to-handler table built in Attributes(), which writes layout parameters,
 * colours, skins, fonts and text flags into the element and the Qt widget it wraps. Changes that
 * affect geometry call RequestRelayout, which invalidates each ancestor layout up to the window
 * and lets a fit-to-content host resize. Qt events reach HandleQtEvent and become form events
 * through FireEvent, which runs the element's own handlers and then the host window's dispatch.
 * PaintBackground draws from the stored colours and skins, and ApplyLook passes text colours to
 * the widget's palette.
 */
#include "toolkit/SElement.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SSkin.h"
#include "toolkit/SXmlLoader.h"
#include "toolkit/SXmlNode.h"

#include <QPointer>

namespace toolkit {

namespace {

// Case-insensitive match of a string against an ASCII literal, used for attribute names and values
// alike, so "VBox" and "vbox" are the same.
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Text flags of the original drawing calls that the forms use in `textMode`.
constexpr int DT_CENTER = 0x1;
// The horizontal bits (center, right) and vertical bits (vcenter, bottom) are separate, so
// ApplyAlignment can clear one axis without touching the other; TextAlignment turns them into Qt
// flags.
constexpr int DT_RIGHT = 0x2;
constexpr int DT_VCENTER = 0x4;
constexpr int DT_BOTTOM = 0x8;

} // namespace

// The destructor does not delete m_self; in SElementT it is the object itself, so widget and
// element share one lifetime.
SElement::SElement(QWidget* self) : m_self(self) {}

SElement::~SElement() = default;

// Walks the kind chain given to SetClassChain, so an element matches its own kind and each kind it
// extends; an empty chain matches nothing.
bool SElement::IsClass(QStringView kind) const
{
    for (const QString& k : m_chain) {
        if (k.compare(kind, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Without an application the value comes back unchanged. An "@string/" prefix goes to the string
// table. Otherwise the literal is translated in the host window's context, or returned as written
// while the element is not yet inside a host.
QString SElement::Text(const QString& value) const
{
    SApplication* app = SApplication::Instance();
    if (!app)
        return value;
    if (value.startsWith(QLatin1String("@string/")))
        return app->ResolveString(value);
    const SHostWnd* host = GetHostWnd();
    return host ? app->Translate(host->TrContext(), value) : value;
}

// A malformed colour is logged with the element and attribute names and comes back empty; the
// table's colour handlers still return true, so it is not reported as an unknown attribute.
std::optional<QColor> SElement::Color(const QString& value, const QString& attrName)
{
    auto c = ParseColorAttr(value);
    if (!c)
        qCWarning(lcToolkit).noquote()
            << GetName() << ": colour" << attrName << "=" << value << "is malformed";
    return c;
}

namespace {

// The padding of one side, named by the attribute's ending.
void SetSide(QMargins& m, QStringView attrName, int v)
{
    // Matching by suffix lets "extend-left", "extend_left" and "padding-left" share this helper; a
    // name ending in none of left, top or right falls through to bottom.
    if (attrName.endsWith(u"left", Qt::CaseInsensitive))
        m.setLeft(v);
    else if (attrName.endsWith(u"top", Qt::CaseInsensitive))
        m.setTop(v);
    else if (attrName.endsWith(u"right", Qt::CaseInsensitive))
        m.setRight(v);
    else
        m.setBottom(v);
}

} // namespace

// While a form loads, the layout request is skipped because the tree is laid out once it is built;
// later changes relayout at once.
void SElement::Relayout(const SAttrCall& c)
{
    if (!c.loading)
        RequestRelayout();
}

// An empty result from Apply counts as false, the same as a value its handler rejected.
bool SElement::SetAttribute(const QString& name, const QString& value, bool loading)
{
    return Attributes().Apply(*this, {name, value, loading}).value_or(false);
}

const SAttrTable<SElement>& SElement::Attributes()
{
    using E = SElement;
    using C = const SAttrCall&;
    using Table = SAttrTable<SElement>;
    // Built on the first call and shared by all elements. Each entry lists one or more names with
    // a handler that returns false for a malformed value; names sharing a handler are told apart
    // through c.name.
    static const Table table{
        {{"name"},
         [](E& e, C c) {
             SApplication* app = SApplication::Instance();
             e.m_self->setObjectName(c.value);
             // The name yields an id only when none is set yet and the name is non-empty, so an
             // earlier "id" wins; a later "id" still overwrites the derived one.
             if (e.m_id == 0 && app && !c.value.isEmpty())
                 e.m_id = app->NamedId(c.value);
             return true;
         }},
        {{"id"},
         [](E& e, C c) {
             return ApplyAttr<int>(c, [&](int v) { e.m_id = v; });
         }},
        {{"data"},
         [](E& e, C c) {
             return ApplyAttr<int>(c, [&](int v) { e.m_userData = static_cast<quintptr>(v); });
         }},
        {{"class"},
         [](E& e, C c) {
             return e.ApplyStyleClass(c);
         }},
        // --- layout ---
        {{"pos"},
         [](E& e, C c) {
             // Layout attributes write into m_params, which the parent's layout reads, then call
             // Relayout.
             if (!SLayoutParams::ParsePos(c.value, e.m_params.pos))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"size"},
         [](E& e, C c) {
             if (!SLayoutParams::ParseSizePair(c.value, e.m_params.width, e.m_params.height))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"width", "height"},
         [](E& e, C c) {
             // One handler for both names: the attribute name picks which field the spec is parsed
             // into.
             if (!SLayoutParams::ParseSizeSpec(c.value,
                                               Is(c.name, "width") ? e.m_params.width : e.m_params.height))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"weight"},
         [](E& e, C c) {
             auto v = attr::ToDouble(c.value);
             // Non-numeric and negative weights are rejected; zero is accepted.
             if (!v || *v < 0)
                 return false;
             e.m_params.weight = *v;
             e.Relayout(c);
             return true;
         }},
        {{"offset"},
         [](E& e, C c) {
             auto p = attr::ToPointF(c.value);
             if (!p)
                 return false;
             e.m_params.offset = *p;
             e.Relayout(c);
             return true;
         }},
        {{"layout_gravity"},
         [](E& e, C c) {
             return SLayoutParams::ParseGravity(c.value, e.m_params.layoutGravity);
         }},
        {{"extend"},
         [](E& e, C c) {
             auto m = attr::ToMargins(c.value);
             if (!m)
                 return false;
             e.m_params.extend = *m;
             return true;
         }},
        {{"extend-left", "extend_left", "extend-top", "extend_top", "extend-right", "extend_right",
          "extend-bottom", "extend_bottom"},
         [](E& e, C c) {
             return ApplyAttr<int>(c, [&](int v) { SetSide(e.m_params.extend, c.name, v); });
         }},
        {{"layout"},
         [](E& e, C c) {
             // Asking for ChildLayout creates the layout if there is none. An empty value, "soui"
             // or "pos" selects absolute positioning; any other unknown value returns false and
             // the kind stays as it was.
             SLayout* layout = e.ChildLayout();
             const QString& v = c.value;
             if (Is(v, "vbox") || Is(v, "vert") || Is(v, "linear_vertical"))
                 layout->SetKind(SLayoutKind::VBox);
             else if (Is(v, "hbox") || Is(v, "horz") || Is(v, "linear_horizontal"))
                 layout->SetKind(SLayoutKind::HBox);
             else if (v.isEmpty() || Is(v, "soui") || Is(v, "pos"))
                 layout->SetKind(SLayoutKind::Pos);
             else
                 return false;
             return true;
         }},
        {{"padding"},
         [](E& e, C c) {
             auto m = attr::ToMargins(c.value);
             if (!m)
                 return false;
             e.ChildLayout()->setContentsMargins(*m);
             return true;
         }},
        {{"padding-left", "padding-top", "padding-right", "padding-bottom"},
         [](E& e, C c) {
             return ApplyAttr<int>(c, [&](int v) {
                 // Read, change one side, write back, so the other three padding values stay as
                 // they were.
                 QMargins m = e.ChildLayout()->contentsMargins();
                 SetSide(m, c.name, v);
                 e.ChildLayout()->setContentsMargins(m);
             });
         }},
        {{"interval"},
         [](E& e, C c) {
             return ApplyAttr<int>(c, [&](int v) { e.ChildLayout()->SetInterval(v); });
         }},
        {{"gravity", "hgravity", "vgravity"},
         [](E& e, C c) {
             int g = kGravityStart;
             if (!SLayoutParams::ParseGravity(c.value, g))
                 return false;
             SLayout* layout = e.ChildLayout();
             if (Is(c.name, "gravity")) {
                 layout->SetGravity(g);
                 return true;
             }
             // hgravity/vgravity name an axis; which one is "across" depends on the box.
             const bool horizontalAttr = Is(c.name, "hgravity");
             // Every kind other than HBox counts as vertical here. For hgravity on a VBox, or
             // vgravity on an HBox, the value becomes the first argument and the second is reset
             // to kGravityNone; otherwise the current CrossGravity is kept as the first argument
             // and the value goes second.
             const bool vbox = layout->Kind() != SLayoutKind::HBox;
             if (horizontalAttr == vbox)
                 layout->SetGravity(g, kGravityNone);
             else
                 layout->SetGravity(layout->CrossGravity(), g);
             return true;
         }},
        {{"margin", "ncmargin"},
         [](E& e, C c) {
             auto m = attr::ToMargins(c.value);
             if (!m)
                 return false;
             // These are the widget's own contents margins, which PaintBackground also uses as the
             // border width; "ncmargin" is another name for the same thing.
             e.m_self->setContentsMargins(*m);
             e.Relayout(c);
             return true;
         }},
        {{"margin-x", "margin-y"},
         [](E& e, C c) {
             // margin-x sets left and right together, margin-y top and bottom.
             return ApplyAttr<int>(c, [&](int v) {
                 QMargins m = e.m_self->contentsMargins();
                 if (Is(c.name, "margin-x"))
                     m.setLeft(v), m.setRight(v);
                 else
                     m.setTop(v), m.setBottom(v);
                 e.m_self->setContentsMargins(m);
             });
         }},
        {{"display"},
         [](E& e, C c) {
             // display="0" hides the widget and records in m_params that its space is given away;
             // display="1" only sets the flag and does not show the widget again.
             return ApplyAttr<bool>(c, [&](bool v) {
                 e.m_params.display = v;
                 if (!v)
                     e.SetVisible(false, !c.loading);
             });
         }},
        {{"visible", "show"},
         [](E& e, C c) {
             // While loading, the parent is not asked to repaint.
             return ApplyAttr<bool>(c, [&](bool v) { e.SetVisible(v, !c.loading); });
         }},
        {{"enable"},
         [](E& e, C c) {
             return ApplyAttr<bool>(c, [&](bool v) { e.m_self->setEnabled(v); });
         }},
        // --- look ---
        {{"colorBkgnd"},
         [](E& e, C c) {
             if (auto col = e.Color(c.value, c.name))
                 e.m_bkgnd = *col, e.m_self->update();
             return true;
         }},
        {{"colorBorder"},
         [](E& e, C c) {
             if (auto col = e.Color(c.value, c.name))
                 e.m_border = *col, e.m_self->update();
             return true;
         }},
        {{"colorText", "colorTextHover", "colorTextPush", "colorTextDisable"},
         [](E& e, C c) {
             // Keys are lowercase and the lookup lowercases c.name, so "colorTextHover" in any
             // case finds its state index.
             static const QHash<QString, int> states{{QStringLiteral("colortext"), kStateNormal},
                                                     {QStringLiteral("colortexthover"), kStateHover},
                                                     {QStringLiteral("colortextpush"), kStatePushDown},
                                                     {QStringLiteral("colortextdisable"), kStateDisabled}};
             if (auto col = e.Color(c.value, c.name))
                 e.SetTextColor(*col, states.value(c.name.toLower()));
             return true;
         }},
        {{"skin", "ncskin"},
         [](E& e, C c) {
             SApplication* app = SApplication::Instance();
             // An empty value, or no application, gives a null skin and so clears it. "skin" goes
             // through SetSkin, which also relayouts; "ncskin" only repaints.
             SSkinObj* skin = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
             if (Is(c.name, "skin"))
                 e.SetSkin(skin);
             else
                 e.m_ncSkin = skin, e.m_self->update();
             return true;
         }},
        {{"font", "fontHover"},
         [](E& e, C c) {
             SApplication* app = SApplication::Instance();
             // The font is parsed against the application's default font, or the widget's own when
             // there is no application. Only "font" changes the widget and relayouts; "fontHover"
             // is just stored and flagged for subclasses.
             auto f = attr::ToFont(c.value, app ? app->DefaultFont() : e.m_self->font());
             if (!f)
                 return false;
             if (Is(c.name, "font")) {
                 e.m_self->setFont(*f);
                 e.Relayout(c);
             } else {
                 e.m_fontHover = *f;
                 e.m_hasFontHover = true;
             }
             return true;
         }},
        {{"text"},
         [](E& e, C c) {
             e.SetWindowText(e.Text(c.value));
             return true;
         }},
        {{"tip", "tooltip"},
         [](E& e, C c) {
             e.m_self->setToolTip(e.Text(c.value));
             return true;
         }},
        {{"cursor"},
         [](E& e, C c) {
             // An unknown cursor name leaves the cursor as it is and still returns true.
             if (Is(c.value, "hand"))
                 e.m_self->setCursor(Qt::PointingHandCursor);
             else if (Is(c.value, "arrow"))
                 e.m_self->setCursor(Qt::ArrowCursor);
             else if (Is(c.value, "ibeam"))
                 e.m_self->setCursor(Qt::IBeamCursor);
             return true;
         }},
        {{"textMode"},
         [](E& e, C c) {
             // -1 means the flags were never set, and TextAlignment then uses left/vcenter;
             // clearing it first means any textMode attribute moves alignment off that default.
             if (e.m_textFlags < 0)
                 e.m_textFlags = 0;
             return ApplyAttr<int>(c, [&](int v) { e.m_textFlags = v, e.ApplyLook(); });
         }},
        {{"align", "valign"},
         [](E& e, C c) {
             return e.ApplyAlignment(c);
         }},
        {{"focusable"},
         [](E& e, C c) {
             return ApplyAttr<bool>(
                 c, [&](bool v) { e.m_self->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); });
         }},
        {{"msgTransparent"},
         [](E& e, C c) {
             return ApplyAttr<bool>(
                 c, [&](bool v) { e.m_self->setAttribute(Qt::WA_TransparentForMouseEvents, v); });
         }},
        // Accepted for compatibility with existing forms; they change nothing here.
        {{"cache", "animate", "trackMouseEvent", "sendWheel2Hover", "trCtx", "dotted", "alpha", "float",
          "clipClient", "drawFocusRect", "focusSkin", "layeredWindow", "tipPos", "colorTextSel",
          "autoWordBreak"},
         &Table::Ignore},
    };
    return table;
}

// The host window's local styles are looked up before the application's. A missing class is logged
// but returns true. Each style attribute goes through the virtual SetAttribute with the same
// loading flag, so subclass attributes apply too; one that is not used is logged and the rest go
// on.
bool SElement::ApplyStyleClass(const SAttrCall& c)
{
    SApplication* app = SApplication::Instance();
    const QList<SStylePool::Attr>* style = nullptr;
    if (SHostWnd* host = GetHostWnd())
        style = host->LocalStyles().Get(c.value);
    if (!style && app)
        style = app->Styles().Get(c.value);
    if (!style) {
        qCWarning(lcToolkit).noquote() << GetName() << ": style class" << c.value << "not found";
        return true;
    }
    for (const auto& a : *style) {
        if (!SetAttribute(a.name, a.value, c.loading))
            qCWarning(lcToolkit).noquote()
                << "style" << c.value << ": attribute" << a.name << "not used by" << GetClassName();
    }
    return true;
}

bool SElement::ApplyAlignment(const SAttrCall& c)
{
    // Example: flags DT_CENTER|DT_VCENTER with align="right" clear to DT_VCENTER and then gain
    // DT_RIGHT. An unrecognised value returns false with that axis's bits already cleared and
    // without calling ApplyLook.
    if (m_textFlags < 0)
        m_textFlags = 0;
    const QString& v = c.value;
    if (Is(c.name, "align")) {
        m_textFlags &= ~(DT_CENTER | DT_RIGHT);
        if (Is(v, "center"))
            m_textFlags |= DT_CENTER;
        else if (Is(v, "right"))
            m_textFlags |= DT_RIGHT;
        else if (!Is(v, "left"))
            return false;
    } else {
        m_textFlags &= ~(DT_VCENTER | DT_BOTTOM);
        if (Is(v, "center") || Is(v, "middle"))
            m_textFlags |= DT_VCENTER;
        else if (Is(v, "bottom"))
            m_textFlags |= DT_BOTTOM;
        else if (!Is(v, "top"))
            return false;
    }
    ApplyLook();
    return true;
}

// Each child is built by the loader with this widget as parent; the loader's result per child is
// not checked and the method returns true.
bool SElement::CreateChildren(const SXmlNode& node)
{
    for (const auto& child : node.children)
        SXmlLoader::CreateElement(*child, m_self);
    return true;
}

void SElement::SetWindowText(const QString& text)
{
    m_text = text;
    m_self->update();
    RequestRelayout();
}

SLayout* SElement::ChildLayout()
{
    // A layout that is not an SLayout is not returned. A new SLayout is built with the widget as
    // its parent, which in Qt installs it as that widget's layout, so later calls find it here.
    if (auto* layout = dynamic_cast<SLayout*>(m_self->layout()))
        return layout;
    return new SLayout(m_self);
}

void SElement::RequestRelayout()
{
    // Content sizes travel up: every layout on the way to the window is asked
    // again (a window fitted to its content grows or shrinks with it).
    m_self->updateGeometry();
    // Stops at the window, so layouts above it are left alone; updateGeometry has already told the
    // direct parent that the size hint changed.
    for (QWidget* w = m_self; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        if (parent && parent->layout())
            parent->layout()->invalidate();
    }
    // A fit-to-content host is resized only while it is visible.
    if (SHostWnd* host = GetHostWnd(); host && host->IsFitContent() && host->isVisible())
        host->FitToContent();
}

void SElement::SetVisible(bool visible, bool update)
{
    m_self->setVisible(visible);
    RequestRelayout();
    if (update && m_self->parentWidget())
        m_self->parentWidget()->update();
}

bool SElement::IsVisible(bool checkParents) const
{
    // Without checkParents only this widget's own hidden flag counts; with it the walk stops at
    // the window, so anything that owns the window is not checked.
    if (!checkParents)
        return !m_self->isHidden();
    for (const QWidget* w = m_self; w; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

int SElement::Subscribe(const QString& event, SEventHandler handler)
{
    // Cookies start at 1 and only increase, so each Subscribe gets a different cookie.
    const int cookie = m_nextCookie++;
    m_subscriptions.append({cookie, event, std::move(handler)});
    return cookie;
}

void SElement::Unsubscribe(int cookie)
{
    // A cookie that matches nothing leaves the list unchanged.
    m_subscriptions.removeIf([cookie](const Subscription& s) { return s.cookie == cookie; });
}

void SElement::UnsubscribeAll(const QString& event)
{
    m_subscriptions.removeIf([&](const Subscription& s) { return s.event == event; });
}

SEvent SElement::MakeEvent(const QString& name) const
{
    SEvent e;
    e.name = name;
    // The event carries a non-const sender, hence the cast in this const method.
    e.sender = const_cast<SElement*>(this);
    e.senderName = GetName();
    e.senderId = m_id;
    return e;
}

void SElement::FireEvent(SEvent& event)
{
    // Sender fields are overwritten, so an event built elsewhere still names this element.
    event.sender = this;
    event.senderName = GetName();
    event.senderId = m_id;
    // A handler may delete this element (closing a tab removes its page).
    QPointer<QWidget> alive(m_self);
    SHostWnd* host = GetHostWnd();
    QPointer<QWidget> hostAlive(host);
    // Handlers are copied first, so a handler that subscribes or unsubscribes does not change the
    // list being walked.
    QList<SEventHandler> handlers;
    for (const Subscription& s : m_subscriptions) {
        if (s.event == event.name)
            handlers.append(s.handler);
    }
    for (auto& h : handlers) {
        h(event);
        // After this element is deleted no member may be touched, so neither the rest of the
        // handlers nor the host's dispatch run.
        if (!alive)
            return;
    }
    if (host && hostAlive)
        host->DispatchEvent(event);
}

SHostWnd* SElement::GetHostWnd() const
{
    for (QWidget* w = m_self; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<SHostWnd*>(w))
            return host;
    }
    return nullptr;
}

SElement* SElement::FindChildByName(const QString& name, const QString& kind) const
{
    return SXmlLoader::FindByName(m_self, name, kind);
}

QColor SElement::TextColor(int state) const
{
    // "& 3" drops the checked bit: state 5 (hover, checked) reads slot 1. A slot with no colour
    // falls back to the normal colour.
    state = qBound(0, state & 3, 3);
    if (m_textColors[state].isValid())
        return m_textColors[state];
    return m_textColors[0];
}

void SElement::SetTextColor(const QColor& color, int state)
{
    // States outside 0..3 are clamped, then the palette and the drawing are refreshed.
    m_textColors[qBound(0, state, 3)] = color;
    ApplyLook();
    m_self->update();
}

void SElement::SetSkin(SSkinObj* skin)
{
    m_skin = skin;
    m_self->update();
    RequestRelayout();
}

Qt::Alignment SElement::TextAlignment() const
{
    // With the flags never set the default is left/vcenter. Otherwise alignment starts at
    // left/top; DT_CENTER|DT_BOTTOM gives AlignHCenter|AlignBottom, and center wins when center
    // and right are both set.
    if (m_textFlags < 0)
        return Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment a = Qt::AlignLeft | Qt::AlignTop;
    if (m_textFlags & DT_CENTER)
        a = (a & ~Qt::AlignHorizontal_Mask) | Qt::AlignHCenter;
    else if (m_textFlags & DT_RIGHT)
        a = (a & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
    if (m_textFlags & DT_VCENTER)
        a = (a & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter;
    else if (m_textFlags & DT_BOTTOM)
        a = (a & ~Qt::AlignVertical_Mask) | Qt::AlignBottom;
    return a;
}

int SElement::CurrentState() const
{
    // Disabled outranks hover; this base version returns only normal, hover or disabled.
    if (!m_self->isEnabled())
        return kStateDisabled;
    if (m_self->underMouse())
        return kStateHover;
    return kStateNormal;
}

void SElement::PaintBackground(QPainter& painter) const
{
    // Order: background colour over the whole rect, then the non-client skin, then the border,
    // then the skin in the contents rect.
    const QRect all = m_self->rect();
    if (m_bkgnd.isValid() && m_bkgnd.alpha() > 0)
        painter.fillRect(all, m_bkgnd);
    if (m_ncSkin) {
        // The non-client skin is drawn in state 1 while the widget has focus or the mouse,
        // otherwise in state 0.
        const int state = (m_self->hasFocus() || m_self->underMouse()) ? 1 : 0;
        m_ncSkin->Draw(painter, all, state);
    }
    if (m_border.isValid()) {
        const QMargins m = m_self->contentsMargins();
        const QRect inner = all.marginsRemoved(m);
        painter.save();
        // Filling the whole rect clipped to the area outside the contents rect paints a border as
        // wide as the margins, e.g. 1-pixel margins on 100x30 give a 1-pixel ring.
        painter.setClipRegion(QRegion(all).subtracted(QRegion(inner)));
        painter.fillRect(all, m_border);
        painter.restore();
    }
    if (m_skin) {
        const int state = CurrentState();
        // An image-list skin maps the element state to its own frame index; other skins get the
        // state as it is.
        const auto* list = dynamic_cast<const SSkinImgList*>(m_skin);
        m_skin->Draw(painter, m_self->contentsRect(), list ? list->MapState(state) : state);
    }
}

// Runs from SElementT::event before the Qt base class sees the event, and never consumes it.
void SElement::HandleQtEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move: {
        SEvent e = MakeEvent(evt::kPos);
        e.rect = m_self->geometry();
        FireEvent(e);
        break;
    }
    case QEvent::Resize: {
        // A resize changes the geometry too, so kPos fires first, then kSize with a rect at the
        // origin.
        SEvent pos = MakeEvent(evt::kPos);
        pos.rect = m_self->geometry();
        FireEvent(pos);
        SEvent size = MakeEvent(evt::kSize);
        size.rect = QRect(QPoint(0, 0), m_self->size());
        FireEvent(size);
        break;
    }
    case QEvent::Enter: {
        // Repaints so that hover-dependent skins and state are redrawn.
        m_self->update();
        SEvent e = MakeEvent(evt::kMouseHover);
        FireEvent(e);
        break;
    }
    case QEvent::Leave: {
        m_self->update();
        SEvent e = MakeEvent(evt::kMouseLeave);
        FireEvent(e);
        break;
    }
    default:
        break;
    }
}

void SElement::ApplyLook()
{
    // Nothing changes until a normal text colour is set, and a disabled colour is applied only
    // together with it.
    if (!m_textColors[0].isValid())
        return;
    QPalette pal = m_self->palette();
    // Setting three roles in all colour groups lets labels, edits and buttons pick the colour up;
    // the Disabled group is then overridden when a disabled colour exists.
    pal.setColor(QPalette::WindowText, m_textColors[0]);
    pal.setColor(QPalette::Text, m_textColors[0]);
    pal.setColor(QPalette::ButtonText, m_textColors[0]);
    if (m_textColors[3].isValid()) {
        pal.setColor(QPalette::Disabled, QPalette::WindowText, m_textColors[3]);
        pal.setColor(QPalette::Disabled, QPalette::Text, m_textColors[3]);
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, m_textColors[3]);
    }
    m_self->setPalette(pal);
}

} // namespace toolkit
