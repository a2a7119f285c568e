#include "toolkit/SElement.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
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

bool SElement::SetAttribute(const QString& name, const QString& value, bool loading)
{
    SApplication* app = SApplication::Instance();
    auto intValue = [&](auto apply) {
        auto v = attr::ToInt(value);
        if (!v)
            return false;
        apply(*v);
        return true;
    };
    auto boolValue = [&](auto apply) {
        auto v = attr::ToBool(value);
        if (!v)
            return false;
        apply(*v);
        return true;
    };
    auto relayout = [&] {
        if (!loading)
            RequestRelayout();
    };

    if (Is(name, "name")) {
        self_->setObjectName(value);
        if (id_ == 0 && app && !value.isEmpty())
            id_ = app->NamedId(value);
        return true;
    }
    if (Is(name, "id"))
        return intValue([&](int v) { id_ = v; });
    if (Is(name, "data"))
        return intValue([&](int v) { userData_ = static_cast<quintptr>(v); });
    if (Is(name, "class")) {
        const QList<SStylePool::Attr>* style = nullptr;
        if (SHostWnd* host = GetHostWnd())
            style = host->LocalStyles().Get(value);
        if (!style && app)
            style = app->Styles().Get(value);
        if (!style) {
            qCWarning(lcToolkit).noquote() << GetName() << ": style class" << value << "not found";
            return true;
        }
        for (const auto& a : *style) {
            if (!SetAttribute(a.name, a.value, loading))
                qCWarning(lcToolkit).noquote()
                    << "style" << value << ": attribute" << a.name << "not used by" << GetClassName();
        }
        return true;
    }
    // --- layout ---
    if (Is(name, "pos")) {
        if (!SLayoutParams::ParsePos(value, params_.pos))
            return false;
        relayout();
        return true;
    }
    if (Is(name, "size")) {
        const auto parts = QStringView(value).split(u',');
        if (parts.size() != 2 || !SLayoutParams::ParseSizeSpec(parts[0], params_.width) ||
            !SLayoutParams::ParseSizeSpec(parts[1], params_.height))
            return false;
        relayout();
        return true;
    }
    if (Is(name, "width") || Is(name, "height")) {
        if (!SLayoutParams::ParseSizeSpec(value, Is(name, "width") ? params_.width : params_.height))
            return false;
        relayout();
        return true;
    }
    if (Is(name, "weight")) {
        auto v = attr::ToDouble(value);
        if (!v || *v < 0)
            return false;
        params_.weight = *v;
        relayout();
        return true;
    }
    if (Is(name, "offset")) {
        auto p = attr::ToPointF(value);
        if (!p)
            return false;
        params_.offset = *p;
        relayout();
        return true;
    }
    if (Is(name, "layout_gravity"))
        return SLayoutParams::ParseGravity(value, params_.layoutGravity);
    if (Is(name, "extend")) {
        auto m = attr::ToMargins(value);
        if (!m)
            return false;
        params_.extend = *m;
        return true;
    }
    if (Is(name, "extend-left") || Is(name, "extend_left"))
        return intValue([&](int v) { params_.extend.setLeft(v); });
    if (Is(name, "extend-top") || Is(name, "extend_top"))
        return intValue([&](int v) { params_.extend.setTop(v); });
    if (Is(name, "extend-right") || Is(name, "extend_right"))
        return intValue([&](int v) { params_.extend.setRight(v); });
    if (Is(name, "extend-bottom") || Is(name, "extend_bottom"))
        return intValue([&](int v) { params_.extend.setBottom(v); });
    if (Is(name, "layout")) {
        SLayout* layout = ChildLayout();
        if (Is(value, "vbox") || Is(value, "vert") || Is(value, "linear_vertical"))
            layout->SetKind(SLayoutKind::VBox);
        else if (Is(value, "hbox") || Is(value, "horz") || Is(value, "linear_horizontal"))
            layout->SetKind(SLayoutKind::HBox);
        else if (value.isEmpty() || Is(value, "soui") || Is(value, "pos"))
            layout->SetKind(SLayoutKind::Pos);
        else
            return false;
        return true;
    }
    if (Is(name, "padding")) {
        auto m = attr::ToMargins(value);
        if (!m)
            return false;
        ChildLayout()->setContentsMargins(*m);
        return true;
    }
    if (Is(name, "padding-left") || Is(name, "padding-top") || Is(name, "padding-right") ||
        Is(name, "padding-bottom")) {
        return intValue([&](int v) {
            QMargins m = ChildLayout()->contentsMargins();
            if (name.endsWith(u"left", Qt::CaseInsensitive))
                m.setLeft(v);
            else if (name.endsWith(u"top", Qt::CaseInsensitive))
                m.setTop(v);
            else if (name.endsWith(u"right", Qt::CaseInsensitive))
                m.setRight(v);
            else
                m.setBottom(v);
            ChildLayout()->setContentsMargins(m);
        });
    }
    if (Is(name, "interval"))
        return intValue([&](int v) { ChildLayout()->SetInterval(v); });
    if (Is(name, "gravity") || Is(name, "hgravity") || Is(name, "vgravity")) {
        int g = kGravityStart;
        if (!SLayoutParams::ParseGravity(value, g))
            return false;
        SLayout* layout = ChildLayout();
        if (Is(name, "gravity")) {
            layout->SetGravity(g);
        } else {
            // hgravity/vgravity name an axis; which one is "across" depends on the box.
            const bool horizontalAttr = Is(name, "hgravity");
            const bool vbox = layout->Kind() != SLayoutKind::HBox;
            if (horizontalAttr == vbox)
                layout->SetGravity(g, kGravityNone);
            else
                layout->SetGravity(layout->CrossGravity(), g);
        }
        return true;
    }
    if (Is(name, "margin") || Is(name, "ncmargin")) {
        auto m = attr::ToMargins(value);
        if (!m)
            return false;
        self_->setContentsMargins(*m);
        relayout();
        return true;
    }
    if (Is(name, "margin-x") || Is(name, "margin-y")) {
        return intValue([&](int v) {
            QMargins m = self_->contentsMargins();
            if (Is(name, "margin-x"))
                m.setLeft(v), m.setRight(v);
            else
                m.setTop(v), m.setBottom(v);
            self_->setContentsMargins(m);
        });
    }
    if (Is(name, "display")) {
        return boolValue([&](bool v) {
            params_.display = v;
            if (!v)
                SetVisible(false, !loading);
        });
    }
    if (Is(name, "visible") || Is(name, "show"))
        return boolValue([&](bool v) { SetVisible(v, !loading); });
    if (Is(name, "enable"))
        return boolValue([&](bool v) { self_->setEnabled(v); });
    // --- look ---
    if (Is(name, "colorBkgnd")) {
        auto c = Color(value, name);
        if (c)
            bkgnd_ = *c, self_->update();
        return true;
    }
    if (Is(name, "colorBorder")) {
        auto c = Color(value, name);
        if (c)
            border_ = *c, self_->update();
        return true;
    }
    struct TextSlot
    {
        const char* name;
        int state;
    };
    for (const TextSlot& s : {TextSlot{"colorText", 0}, TextSlot{"colorTextHover", 1},
                              TextSlot{"colorTextPush", 2}, TextSlot{"colorTextDisable", 3}}) {
        if (Is(name, s.name)) {
            auto c = Color(value, name);
            if (c)
                SetTextColor(*c, s.state);
            return true;
        }
    }
    if (Is(name, "skin") || Is(name, "ncskin")) {
        SSkinObj* skin = app && !value.isEmpty() ? app->GetSkin(value) : nullptr;
        if (Is(name, "skin"))
            SetSkin(skin);
        else
            ncSkin_ = skin, self_->update();
        return true;
    }
    if (Is(name, "font") || Is(name, "fontHover")) {
        const QFont base = app ? app->DefaultFont() : self_->font();
        auto f = attr::ToFont(value, base);
        if (!f)
            return false;
        if (Is(name, "font")) {
            self_->setFont(*f);
            relayout();
        } else {
            fontHover_ = *f;
            hasFontHover_ = true;
        }
        return true;
    }
    if (Is(name, "text")) {
        SetWindowText(Text(value));
        return true;
    }
    if (Is(name, "tip") || Is(name, "tooltip")) {
        self_->setToolTip(Text(value));
        return true;
    }
    if (Is(name, "cursor")) {
        if (Is(value, "hand"))
            self_->setCursor(Qt::PointingHandCursor);
        else if (Is(value, "arrow"))
            self_->setCursor(Qt::ArrowCursor);
        else if (Is(value, "ibeam"))
            self_->setCursor(Qt::IBeamCursor);
        return true;
    }
    if (Is(name, "textMode") || Is(name, "align") || Is(name, "valign")) {
        if (textFlags_ < 0)
            textFlags_ = 0;
        if (Is(name, "textMode"))
            return intValue([&](int v) { textFlags_ = v, ApplyLook(); });
        const int horizontalMask = DT_CENTER | DT_RIGHT, verticalMask = DT_VCENTER | DT_BOTTOM;
        if (Is(name, "align")) {
            textFlags_ &= ~horizontalMask;
            if (Is(value, "center"))
                textFlags_ |= DT_CENTER;
            else if (Is(value, "right"))
                textFlags_ |= DT_RIGHT;
            else if (!Is(value, "left"))
                return false;
        } else {
            textFlags_ &= ~verticalMask;
            if (Is(value, "center") || Is(value, "middle"))
                textFlags_ |= DT_VCENTER;
            else if (Is(value, "bottom"))
                textFlags_ |= DT_BOTTOM;
            else if (!Is(value, "top"))
                return false;
        }
        ApplyLook();
        return true;
    }
    if (Is(name, "focusable"))
        return boolValue([&](bool v) { self_->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); });
    if (Is(name, "msgTransparent"))
        return boolValue([&](bool v) { self_->setAttribute(Qt::WA_TransparentForMouseEvents, v); });
    // Accepted for compatibility with existing forms; they change nothing here.
    static const char* const ignored[] = {"cache",      "animate",       "trackMouseEvent", "sendWheel2Hover",
                                          "trCtx",      "dotted",        "alpha",           "float",
                                          "clipClient", "drawFocusRect", "focusSkin",       "layeredWindow",
                                          "tipPos",     "colorTextSel",  "autoWordBreak"};
    for (const char* i : ignored) {
        if (Is(name, i))
            return true;
    }
    return false;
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
