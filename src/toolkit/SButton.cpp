/*
 * Push buttons drawn by the toolkit rather than by the style. SButton paints its element
 * background and then its text in the colour for its current state, and it raises a command event
 * on each click. CurrentState folds enabled, pressed, hover and checked into one number, and skins
 * and text colours are chosen from it. SImageButton and SToggle change only how they size
 * themselves. SCheckBox and its radio subclass draw an indicator box to the left of the text,
 * using either a skin or the native primitive.
 */
#include "toolkit/SButton.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SSkin.h"

#include <QStyleOptionButton>

namespace toolkit {

namespace {
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
constexpr int kIndicatorGap = 4;
} // namespace

SButton::SButton()
{
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
    // This runs for mouse, keyboard and shortcut activations alike, so handlers see one command
    // event per click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        SEvent e = MakeEvent(evt::kCommand);
        FireEvent(e);
    });
}

bool SButton::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "checked") || Is(name, "check")) {
        // A value that does not parse as a boolean is rejected with false, and the check state
        // stays as it was.
        auto v = attr::ToBool(value);
        if (!v)
            return false;
        setChecked(*v);
        return true;
    }
    if (Is(name, "accel")) {
        setShortcut(QKeySequence(value));
        return true;
    }
    return SElement::SetAttribute(name, value, loading);
}

void SButton::SetWindowText(const QString& text)
{
    // "&O" marks an accelerator, as on the message box's buttons.
    setText(text);
    // sizeHint measures the caption, so a new caption needs a new layout pass.
    RequestRelayout();
}

int SButton::CurrentState() const
{
    int state = kStateNormal;
    if (!isEnabled())
        state = kStateDisabled;
    else if (isDown())
        state = kStatePushDown;
    else if (underMouse())
        state = kStateHover;
    // Checked adds 4 on top of the base state, so a checked, hovered button reports kStateHover +
    // 4. SCheckBox masks the state with 3 when it picks its text colour.
    return isChecked() ? state + 4 : state;
}

QSize SButton::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    // Ampersands only mark the mnemonic, so they are removed before measuring: "&OK" is measured
    // as "OK". Then 20 px of width and 8 px of height are added.
    QSize s(fm.horizontalAdvance(QString(text()).remove(u'&')) + 20, fm.height() + 8);
    if (Skin())
        s = s.expandedTo(Skin()->GetSkinSize());
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void SButton::DrawText(QPainter& painter, const QRect& rect, int state)
{
    if (text().isEmpty())
        return;
    QColor color = TextColor(state);
    if (!color.isValid())
        color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(color);
    painter.setFont(font());
    // A negative TextFlags means no alignment was given, so the text is centred. TextShowMnemonic
    // underlines the character after "&" instead of drawing the ampersand.
    int flags = int(TextFlags() < 0 ? (Qt::AlignCenter) : TextAlignment()) | Qt::TextShowMnemonic;
    painter.drawText(rect, flags, text());
}

void SButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter);
    DrawText(painter, contentsRect(), CurrentState());
}

QSize SImageButton::sizeHint() const
{
    if (Skin())
        return Skin()->GetSkinSize();
    return SButton::sizeHint();
}

SToggle::SToggle()
{
    setCheckable(true);
}

QSize SToggle::sizeHint() const
{
    if (Skin() && text().isEmpty())
        return Skin()->GetSkinSize();
    return SButton::sizeHint();
}

SCheckBox::SCheckBox()
{
    setCheckable(true);
}

bool SCheckBox::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "skin")) {
        SApplication* app = SApplication::Instance();
        m_indicator = app && !value.isEmpty() ? app->GetSkin(value) : nullptr;
        // This marks the choice as explicit, so IndicatorSkin stops falling back to the default
        // skin even when m_indicator is null.
        m_indicatorSet = true;
        update();
        return true;
    }
    return SButton::SetAttribute(name, value, loading);
}

SSkinObj* SCheckBox::IndicatorSkin() const
{
    // An explicit skin attribute wins over the default named skin, even when it was cleared. A
    // null result means native drawing.
    if (m_indicatorSet)
        return m_indicator;
    SApplication* app = SApplication::Instance();
    if (app && app->Skins().Contains(DefaultSkin()))
        return app->Skins().Get(DefaultSkin());
    return nullptr;
}

QSize SCheckBox::sizeHint() const
{
    const QFontMetrics fm(font());
    SSkinObj* skin = IndicatorSkin();
    const QSize box = skin ? skin->GetSkinSize() : QSize(16, 16);
    const QMargins m = contentsMargins();
    // Width is box + gap + text + 2 px: a 16 px box and 40 px of text give 62 px plus margins.
    // Height is the taller of the box and the font.
    return QSize(box.width() + kIndicatorGap + fm.horizontalAdvance(QString(text()).remove(u'&')) + 2,
                 qMax(box.height(), fm.height())) +
           QSize(m.left() + m.right(), m.top() + m.bottom());
}

void SCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter);
    const QRect area = contentsRect();
    SSkinObj* skin = IndicatorSkin();
    const QSize box = skin ? skin->GetSkinSize() : QSize(16, 16);
    QRect boxRect(area.left(), area.top() + (area.height() - box.height()) / 2, box.width(), box.height());
    const int state = CurrentState();
    if (skin) {
        const auto* list = dynamic_cast<const SSkinImgList*>(skin);
        // Image-list skins translate the combined state through MapState. Other skins receive it
        // unchanged.
        skin->Draw(painter, boxRect, list ? list->MapState(state) : state);
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = boxRect;
        opt.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        if (isDown())
            opt.state |= QStyle::State_Sunken;
        style()->drawPrimitive(dynamic_cast<SRadioBox*>(this) ? QStyle::PE_IndicatorRadioButton
                                                              : QStyle::PE_IndicatorCheckBox,
                               &opt, &painter, this);
    }
    QRect textRect = area;
    // The text starts right after the box plus the gap, which matches the width sizeHint reserved.
    textRect.setLeft(boxRect.right() + 1 + kIndicatorGap);
    QColor color = TextColor(state & 3);
    painter.setPen(color.isValid() ? color : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
}

SRadioBox::SRadioBox()
{
    // Checking one radio box unchecks the other auto-exclusive buttons that share its parent.
    setAutoExclusive(true);
}

} // namespace toolkit
