#include "toolkit/SStatic.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SSkin.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace toolkit {

namespace {
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

SStatic::SStatic()
{
    setTextFormat(Qt::PlainText);
    setAlignment(TextAlignment());
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
}

bool SStatic::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SStatic;
    using C = const SAttrCall&;
    using Table = SAttrTable<SStatic>;
    static const Table table{
        {{"multiLines", "multiline", "wordBreak"},
         [](T& t, C c) {
             return ApplyAttr<bool>(c, [&t](bool v) {
                 t.setWordWrap(v);
                 t.ApplyLook();
                 t.RequestRelayout();
             });
         }},
        {{"maxWidth"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             if (!v || *v < 0)
                 return false;
             t.m_maxWidth = *v;
             if (t.m_maxWidth > 0)
                 t.setWordWrap(true);
             t.ApplyLook();
             t.RequestRelayout();
             return true;
         }},
        {{"lineInterval", "lineSpacing", "lineSpace"}, &Table::Check<int>},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void SStatic::SetWindowText(const QString& text)
{
    setText(text);
    RequestRelayout();
}

QSize SStatic::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int extraW = m.left() + m.right();
    const QFontMetrics fm(font());
    int natural = 0;
    const QStringList lines = text().split(u'\n');
    for (const QString& line : lines)
        natural = qMax(natural, fm.horizontalAdvance(line));
    natural += extraW + 1;
    if (!wordWrap())
        return {natural, fm.height() * int(lines.size()) + m.top() + m.bottom()};
    const int width = m_maxWidth > 0 ? qMin(natural, m_maxWidth) : natural;
    return {width, heightForWidth(width)};
}

int SStatic::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int inner = qMax(1, width - m.left() - m.right());
    const QRect r = QFontMetrics(font()).boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, text());
    return r.height() + m.top() + m.bottom();
}

void SStatic::ApplyLook()
{
    SElement::ApplyLook();
    // Several lines read from the top; a single line sits in the middle.
    Qt::Alignment a = TextAlignment();
    if (TextFlags() < 0 && wordWrap())
        a = Qt::AlignLeft | Qt::AlignTop;
    setAlignment(a);
}

// ---------------------------------------------------------------------------

SLink::SLink()
{
    setCursor(Qt::PointingHandCursor);
}

bool SLink::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "href") || Is(name, "url")) {
        SApplication* app = SApplication::Instance();
        m_href = app ? app->ResolveString(value) : value;
        return true;
    }
    const bool ok = SStatic::SetAttribute(name, value, loading);
    if (Is(name, "font"))
        m_normalFont = font();
    return ok;
}

void SLink::SetHot(bool hot)
{
    if (hot == m_hot)
        return;
    m_hot = hot;
    if (m_normalFont == QFont())
        m_normalFont = font();
    setFont(hot && m_hasFontHover ? m_fontHover : m_normalFont);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, TextColor(hot ? kStateHover : kStateNormal).isValid()
                                           ? TextColor(hot ? kStateHover : kStateNormal)
                                           : pal.color(QPalette::WindowText));
    setPalette(pal);
}

bool SLink::event(QEvent* e)
{
    if (e->type() == QEvent::Enter)
        SetHot(true);
    else if (e->type() == QEvent::Leave)
        SetHot(false);
    return SStatic::event(e);
}

void SLink::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        SEvent ev = MakeEvent(evt::kCommand);
        FireEvent(ev);
        if (!ev.handled && !m_href.isEmpty())
            QDesktopServices::openUrl(QUrl(m_href));
        return;
    }
    SStatic::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------

bool SImageWnd::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SImageWnd;
    using C = const SAttrCall&;
    static const SAttrTable<SImageWnd> table{
        {{"skin"},
         [](T& t, C c) {
             SApplication* app = SApplication::Instance();
             t.m_imageSkin = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
             t.RequestRelayout();
             t.update();
             return true;
         }},
        {{"src"},
         [](T& t, C c) {
             SApplication* app = SApplication::Instance();
             QImage image = app ? app->LoadImage(c.value) : QImage();
             if (image.isNull())
                 qCWarning(lcToolkit).noquote() << t.GetName() << ": image" << c.value << "not found";
             t.SetImage(image);
             return true;
         }},
        {{"iconIndex", "icon"},
         [](T& t, C c) {
             return ApplyAttr<int>(c, [&t](int v) { t.SetIcon(v); });
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void SImageWnd::SetIcon(int index)
{
    m_icon = index;
    update();
}

void SImageWnd::SetImage(const QImage& image)
{
    m_image = image;
    RequestRelayout();
    update();
}

QSize SImageWnd::sizeHint() const
{
    const QMargins m = contentsMargins();
    QSize s;
    if (m_imageSkin)
        s = m_imageSkin->GetSkinSize();
    else if (!m_image.isNull())
        s = (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void SImageWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_imageSkin)
        m_imageSkin->Draw(painter, contentsRect(), m_icon);
    else if (!m_image.isNull())
        painter.drawImage(QRectF(contentsRect()), m_image);
}

// ---------------------------------------------------------------------------

bool SIconWnd::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "src") || Is(name, "icon")) {
        SApplication* app = SApplication::Instance();
        int size = m_size;
        const qsizetype colon = value.lastIndexOf(u':');
        if (colon > 0) {
            if (auto n = attr::ToInt(QStringView(value).mid(colon + 1)))
                size = *n;
        }
        SetIcon(app ? app->LoadIcon(value) : QIcon(), size);
        return true;
    }
    return SElement::SetAttribute(name, value, loading);
}

void SIconWnd::SetIcon(const QIcon& icon, int size)
{
    m_icon = icon;
    m_size = size > 0 ? size : 16;
    RequestRelayout();
    update();
}

void SIconWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter);
    if (m_icon.isNull())
        return;
    QRect target(QPoint(0, 0), QSize(m_size, m_size));
    target.moveCenter(contentsRect().center());
    m_icon.paint(&painter, target);
}

} // namespace toolkit
