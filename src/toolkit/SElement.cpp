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

bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Text flags of the original drawing calls that the forms use in `textMode`.
constexpr int DT_CENTER = 0x1;
constexpr int DT_RIGHT = 0x2;
constexpr int DT_VCENTER = 0x4;
constexpr int DT_BOTTOM = 0x8;

} // namespace

SElement::SElement(QWidget* self) : self_(self) {}

SElement::~SElement() = default;

bool SElement::IsClass(QStringView kind) const
{
    for (const QString& k : chain_) {
        if (k.compare(kind, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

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

std::optional<QColor> SElement::Color(const QString& value, const QString& attrName)
{
    SApplication* app = SApplication::Instance();
    auto c = app ? app->ParseColor(value) : attr::ToColor(value);
    if (!c)
        qCWarning(lcToolkit).noquote()
            << GetName() << ": colour" << attrName << "=" << value << "is malformed";
    return c;
}

namespace {

template <class F> bool WithInt(const SAttrCall& c, F apply)
{
    auto v = attr::ToInt(c.value);
    if (!v)
        return false;
    apply(*v);
    return true;
}

template <class F> bool WithBool(const SAttrCall& c, F apply)
{
    auto v = attr::ToBool(c.value);
    if (!v)
        return false;
    apply(*v);
    return true;
}

// The padding of one side, named by the attribute's ending.
void SetSide(QMargins& m, QStringView attrName, int v)
{
    if (attrName.endsWith(u"left", Qt::CaseInsensitive))
        m.setLeft(v);
    else if (attrName.endsWith(u"top", Qt::CaseInsensitive))
        m.setTop(v);
    else if (attrName.endsWith(u"right", Qt::CaseInsensitive))
        m.setRight(v);
    else
        m.setBottom(v);
}

bool AlwaysTrue(SElement&, const SAttrCall&)
{
    return true;
}

} // namespace

void SElement::Relayout(const SAttrCall& c)
{
    if (!c.loading)
        RequestRelayout();
}

bool SElement::SetAttribute(const QString& name, const QString& value, bool loading)
{
    return Attributes().Apply(*this, {name, value, loading}).value_or(false);
}

const SAttrTable<SElement>& SElement::Attributes()
{
    using E = SElement;
    using C = const SAttrCall&;
    static const SAttrTable<SElement> table{
        {{"name"},
         [](E& e, C c) {
             SApplication* app = SApplication::Instance();
             e.self_->setObjectName(c.value);
             if (e.id_ == 0 && app && !c.value.isEmpty())
                 e.id_ = app->NamedId(c.value);
             return true;
         }},
        {{"id"},
         [](E& e, C c) {
             return WithInt(c, [&](int v) { e.id_ = v; });
         }},
        {{"data"},
         [](E& e, C c) {
             return WithInt(c, [&](int v) { e.userData_ = static_cast<quintptr>(v); });
         }},
        {{"class"},
         [](E& e, C c) {
             return e.ApplyStyleClass(c);
         }},
        // --- layout ---
        {{"pos"},
         [](E& e, C c) {
             if (!SLayoutParams::ParsePos(c.value, e.params_.pos))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"size"},
         [](E& e, C c) {
             if (!SLayoutParams::ParseSizePair(c.value, e.params_.width, e.params_.height))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"width", "height"},
         [](E& e, C c) {
             if (!SLayoutParams::ParseSizeSpec(c.value,
                                               Is(c.name, "width") ? e.params_.width : e.params_.height))
                 return false;
             e.Relayout(c);
             return true;
         }},
        {{"weight"},
         [](E& e, C c) {
             auto v = attr::ToDouble(c.value);
             if (!v || *v < 0)
                 return false;
             e.params_.weight = *v;
             e.Relayout(c);
             return true;
         }},
        {{"offset"},
         [](E& e, C c) {
             auto p = attr::ToPointF(c.value);
             if (!p)
                 return false;
             e.params_.offset = *p;
             e.Relayout(c);
             return true;
         }},
        {{"layout_gravity"},
         [](E& e, C c) {
             return SLayoutParams::ParseGravity(c.value, e.params_.layoutGravity);
         }},
        {{"extend"},
         [](E& e, C c) {
             auto m = attr::ToMargins(c.value);
             if (!m)
                 return false;
             e.params_.extend = *m;
             return true;
         }},
        {{"extend-left", "extend_left", "extend-top", "extend_top", "extend-right", "extend_right",
          "extend-bottom", "extend_bottom"},
         [](E& e, C c) {
             return WithInt(c, [&](int v) { SetSide(e.params_.extend, c.name, v); });
         }},
        {{"layout"},
         [](E& e, C c) {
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
             return WithInt(c, [&](int v) {
                 QMargins m = e.ChildLayout()->contentsMargins();
                 SetSide(m, c.name, v);
                 e.ChildLayout()->setContentsMargins(m);
             });
         }},
        {{"interval"},
         [](E& e, C c) {
             return WithInt(c, [&](int v) { e.ChildLayout()->SetInterval(v); });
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
             e.self_->setContentsMargins(*m);
             e.Relayout(c);
             return true;
         }},
        {{"margin-x", "margin-y"},
         [](E& e, C c) {
             return WithInt(c, [&](int v) {
                 QMargins m = e.self_->contentsMargins();
                 if (Is(c.name, "margin-x"))
                     m.setLeft(v), m.setRight(v);
                 else
                     m.setTop(v), m.setBottom(v);
                 e.self_->setContentsMargins(m);
             });
         }},
        {{"display"},
         [](E& e, C c) {
             return WithBool(c, [&](bool v) {
                 e.params_.display = v;
                 if (!v)
                     e.SetVisible(false, !c.loading);
             });
         }},
        {{"visible", "show"},
         [](E& e, C c) {
             return WithBool(c, [&](bool v) { e.SetVisible(v, !c.loading); });
         }},
        {{"enable"},
         [](E& e, C c) {
             return WithBool(c, [&](bool v) { e.self_->setEnabled(v); });
         }},
        // --- look ---
        {{"colorBkgnd"},
         [](E& e, C c) {
             if (auto col = e.Color(c.value, c.name))
                 e.bkgnd_ = *col, e.self_->update();
             return true;
         }},
        {{"colorBorder"},
         [](E& e, C c) {
             if (auto col = e.Color(c.value, c.name))
                 e.border_ = *col, e.self_->update();
             return true;
         }},
        {{"colorText", "colorTextHover", "colorTextPush", "colorTextDisable"},
         [](E& e, C c) {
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
             SSkinObj* skin = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
             if (Is(c.name, "skin"))
                 e.SetSkin(skin);
             else
                 e.ncSkin_ = skin, e.self_->update();
             return true;
         }},
        {{"font", "fontHover"},
         [](E& e, C c) {
             SApplication* app = SApplication::Instance();
             auto f = attr::ToFont(c.value, app ? app->DefaultFont() : e.self_->font());
             if (!f)
                 return false;
             if (Is(c.name, "font")) {
                 e.self_->setFont(*f);
                 e.Relayout(c);
             } else {
                 e.fontHover_ = *f;
                 e.hasFontHover_ = true;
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
             e.self_->setToolTip(e.Text(c.value));
             return true;
         }},
        {{"cursor"},
         [](E& e, C c) {
             if (Is(c.value, "hand"))
                 e.self_->setCursor(Qt::PointingHandCursor);
             else if (Is(c.value, "arrow"))
                 e.self_->setCursor(Qt::ArrowCursor);
             else if (Is(c.value, "ibeam"))
                 e.self_->setCursor(Qt::IBeamCursor);
             return true;
         }},
        {{"textMode"},
         [](E& e, C c) {
             if (e.textFlags_ < 0)
                 e.textFlags_ = 0;
             return WithInt(c, [&](int v) { e.textFlags_ = v, e.ApplyLook(); });
         }},
        {{"align", "valign"},
         [](E& e, C c) {
             return e.ApplyAlignment(c);
         }},
        {{"focusable"},
         [](E& e, C c) {
             return WithBool(c, [&](bool v) { e.self_->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); });
         }},
        {{"msgTransparent"},
         [](E& e, C c) {
             return WithBool(c, [&](bool v) { e.self_->setAttribute(Qt::WA_TransparentForMouseEvents, v); });
         }},
        // Accepted for compatibility with existing forms; they change nothing here.
        {{"cache", "animate", "trackMouseEvent", "sendWheel2Hover", "trCtx", "dotted", "alpha", "float",
          "clipClient", "drawFocusRect", "focusSkin", "layeredWindow", "tipPos", "colorTextSel",
          "autoWordBreak"},
         &AlwaysTrue},
    };
    return table;
}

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
    if (textFlags_ < 0)
        textFlags_ = 0;
    const QString& v = c.value;
    if (Is(c.name, "align")) {
        textFlags_ &= ~(DT_CENTER | DT_RIGHT);
        if (Is(v, "center"))
            textFlags_ |= DT_CENTER;
        else if (Is(v, "right"))
            textFlags_ |= DT_RIGHT;
        else if (!Is(v, "left"))
            return false;
    } else {
        textFlags_ &= ~(DT_VCENTER | DT_BOTTOM);
        if (Is(v, "center") || Is(v, "middle"))
            textFlags_ |= DT_VCENTER;
        else if (Is(v, "bottom"))
            textFlags_ |= DT_BOTTOM;
        else if (!Is(v, "top"))
            return false;
    }
    ApplyLook();
    return true;
}

bool SElement::CreateChildren(const SXmlNode& node)
{
    for (const auto& child : node.children)
        SXmlLoader::CreateElement(*child, self_);
    return true;
}

void SElement::SetWindowText(const QString& text)
{
    text_ = text;
    self_->update();
    RequestRelayout();
}

SLayout* SElement::ChildLayout()
{
    if (auto* layout = dynamic_cast<SLayout*>(self_->layout()))
        return layout;
    return new SLayout(self_);
}

void SElement::RequestRelayout()
{
    // Content sizes travel up: every layout on the way to the window is asked
    // again (a window fitted to its content grows or shrinks with it).
    self_->updateGeometry();
    for (QWidget* w = self_; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        if (parent && parent->layout())
            parent->layout()->invalidate();
    }
    if (SHostWnd* host = GetHostWnd(); host && host->IsFitContent() && host->isVisible())
        host->FitToContent();
}

void SElement::SetVisible(bool visible, bool update)
{
    self_->setVisible(visible);
    RequestRelayout();
    if (update && self_->parentWidget())
        self_->parentWidget()->update();
}

bool SElement::IsVisible(bool checkParents) const
{
    if (!checkParents)
        return !self_->isHidden();
    for (const QWidget* w = self_; w; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

int SElement::Subscribe(const QString& event, SEventHandler handler)
{
    const int cookie = nextCookie_++;
    subscriptions_.append({cookie, event, std::move(handler)});
    return cookie;
}

void SElement::Unsubscribe(int cookie)
{
    subscriptions_.removeIf([cookie](const Subscription& s) { return s.cookie == cookie; });
}

void SElement::UnsubscribeAll(const QString& event)
{
    subscriptions_.removeIf([&](const Subscription& s) { return s.event == event; });
}

SEvent SElement::MakeEvent(const QString& name) const
{
    SEvent e;
    e.name = name;
    e.sender = const_cast<SElement*>(this);
    e.senderName = GetName();
    e.senderId = id_;
    return e;
}

void SElement::FireEvent(SEvent& event)
{
    event.sender = this;
    event.senderName = GetName();
    event.senderId = id_;
    // A handler may delete this element (closing a tab removes its page).
    QPointer<QWidget> alive(self_);
    SHostWnd* host = GetHostWnd();
    QPointer<QWidget> hostAlive(host);
    QList<SEventHandler> handlers;
    for (const Subscription& s : subscriptions_) {
        if (s.event == event.name)
            handlers.append(s.handler);
    }
    for (auto& h : handlers) {
        h(event);
        if (!alive)
            return;
    }
    if (host && hostAlive)
        host->DispatchEvent(event);
}

SHostWnd* SElement::GetHostWnd() const
{
    for (QWidget* w = self_; w; w = w->parentWidget()) {
        if (auto* host = dynamic_cast<SHostWnd*>(w))
            return host;
    }
    return nullptr;
}

SElement* SElement::FindChildByName(const QString& name, const QString& kind) const
{
    return SXmlLoader::FindByName(self_, name, kind);
}

QColor SElement::TextColor(int state) const
{
    state = qBound(0, state & 3, 3);
    if (textColors_[state].isValid())
        return textColors_[state];
    return textColors_[0];
}

void SElement::SetTextColor(const QColor& color, int state)
{
    textColors_[qBound(0, state, 3)] = color;
    ApplyLook();
    self_->update();
}

void SElement::SetSkin(SSkinObj* skin)
{
    skin_ = skin;
    self_->update();
    RequestRelayout();
}

Qt::Alignment SElement::TextAlignment() const
{
    if (textFlags_ < 0)
        return Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment a = Qt::AlignLeft | Qt::AlignTop;
    if (textFlags_ & DT_CENTER)
        a = (a & ~Qt::AlignHorizontal_Mask) | Qt::AlignHCenter;
    else if (textFlags_ & DT_RIGHT)
        a = (a & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
    if (textFlags_ & DT_VCENTER)
        a = (a & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter;
    else if (textFlags_ & DT_BOTTOM)
        a = (a & ~Qt::AlignVertical_Mask) | Qt::AlignBottom;
    return a;
}

int SElement::CurrentState() const
{
    if (!self_->isEnabled())
        return kStateDisabled;
    if (self_->underMouse())
        return kStateHover;
    return kStateNormal;
}

void SElement::PaintBackground(QPainter& painter) const
{
    const QRect all = self_->rect();
    if (bkgnd_.isValid() && bkgnd_.alpha() > 0)
        painter.fillRect(all, bkgnd_);
    if (ncSkin_) {
        const int state = (self_->hasFocus() || self_->underMouse()) ? 1 : 0;
        ncSkin_->Draw(painter, all, state);
    }
    if (border_.isValid()) {
        const QMargins m = self_->contentsMargins();
        const QRect inner = all.marginsRemoved(m);
        painter.save();
        painter.setClipRegion(QRegion(all).subtracted(QRegion(inner)));
        painter.fillRect(all, border_);
        painter.restore();
    }
    if (skin_) {
        const int state = CurrentState();
        const auto* list = dynamic_cast<const SSkinImgList*>(skin_);
        skin_->Draw(painter, self_->contentsRect(), list ? list->MapState(state) : state);
    }
}

void SElement::HandleQtEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move: {
        SEvent e = MakeEvent(evt::kPos);
        e.rect = self_->geometry();
        FireEvent(e);
        break;
    }
    case QEvent::Resize: {
        SEvent pos = MakeEvent(evt::kPos);
        pos.rect = self_->geometry();
        FireEvent(pos);
        SEvent size = MakeEvent(evt::kSize);
        size.rect = QRect(QPoint(0, 0), self_->size());
        FireEvent(size);
        break;
    }
    case QEvent::Enter: {
        self_->update();
        SEvent e = MakeEvent(evt::kMouseHover);
        FireEvent(e);
        break;
    }
    case QEvent::Leave: {
        self_->update();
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
    if (!textColors_[0].isValid())
        return;
    QPalette pal = self_->palette();
    pal.setColor(QPalette::WindowText, textColors_[0]);
    pal.setColor(QPalette::Text, textColors_[0]);
    pal.setColor(QPalette::ButtonText, textColors_[0]);
    if (textColors_[3].isValid()) {
        pal.setColor(QPalette::Disabled, QPalette::WindowText, textColors_[3]);
        pal.setColor(QPalette::Disabled, QPalette::Text, textColors_[3]);
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, textColors_[3]);
    }
    self_->setPalette(pal);
}

} // namespace toolkit
