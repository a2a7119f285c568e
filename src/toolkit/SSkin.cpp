/*
 * Implements the skin classes that turn an element state into painting. Attribute tables parse
 * skin-table settings into fields, and names a class does not know fall through to its base, so
 * each class adds only its own. Image lists cut one state picture out of a strip image with
 * StateRect. Frames and scroll bars pass that cut to DrawNineGrid, and centred lists draw it at
 * its own size. Scale asks the application for a fresh skin of the same kind, and each ScaleInto
 * override copies its fields, resizing images and margins by percent over the source's m_scale.
 * SSkinPool maps names to shared skins.
 */
#include "toolkit/SSkin.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SLog.h"

#include <QPainter>

namespace toolkit {

bool SSkinObj::IsClass(QStringView kind) const
{
    // Matches every entry of the chain, ignoring case, so a derived skin also answers to the kinds
    // it derives from.
    for (const QString& k : m_chain) {
        if (k.compare(kind, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SSkinObj::SetClassChain(const QStringList& chain)
{
    m_chain = chain;
    // An empty chain leaves the kind empty; otherwise the first entry is the kind that Scale asks
    // the application to build again.
    m_kind = chain.isEmpty() ? QString() : chain.first();
}

bool SSkinObj::SetAttribute(const QString& name, const QString& value)
{
    using T = SSkinObj;
    using Table = SAttrTable<SSkinObj>;
    // Built once on first call and shared by all instances. scale is bound with a floor of 1, and
    // the ScaleInto overrides divide by m_scale.
    static const Table table{
        {{"name"}, &Table::Bind<&T::m_name>},
        {{"scale"}, &Table::BindAtLeast<&T::m_scale, 1>},
        // Attributes of other skin tables that mean nothing here.
        {{"lazyLoad", "filterLevel", "enableColorize", "enableScale", "checkAsPushdown", "ignoreState",
          "stateMap"},
         &Table::Ignore},
    };
    // Apply gives no value for a name outside the table, and value_or(false) reports that as
    // unknown. Derived classes test the optional instead, so they can fall through to their base.
    return table.Apply(*this, {name, value, false}).value_or(false);
}

std::unique_ptr<SSkinObj> SSkinObj::Scale(int percent) const
{
    SApplication* app = SApplication::Instance();
    // No application, or a zero or negative percent, gives null rather than a copy.
    if (!app || percent <= 0)
        return nullptr;
    // The copy is a new object of the same kind, not a clone: only the name and what ScaleInto
    // copies carry over.
    std::unique_ptr<SSkinObj> copy = app->CreateSkinByName(m_kind);
    if (!copy)
        return nullptr;
    copy->SetName(m_name);
    ScaleInto(*copy, percent);
    return copy;
}

void SSkinObj::ScaleInto(SSkinObj& copy, int percent) const
{
    // Scaling the copy again later divides by this percent, so sizes stay relative to the copy's
    // own image.
    copy.m_scale = percent;
}

// ---------------------------------------------------------------------------

namespace {

QRectF Device(const QRectF& logical, qreal dpr)
{
    // Converts a logical rectangle to device pixels of an image with ratio dpr. For example,
    // (2,3,10,4) at ratio 2 becomes (4,6,20,8).
    return {logical.x() * dpr, logical.y() * dpr, logical.width() * dpr, logical.height() * dpr};
}

} // namespace

void DrawNineGrid(QPainter& painter, const QImage& image, const QRectF& src, const QRect& dst,
                  const QMargins& m, bool tile, qreal alpha)
{
    // A null image or an empty source or target draws nothing.
    if (image.isNull() || dst.isEmpty() || src.isEmpty())
        return;
    const qreal dpr = image.devicePixelRatio();
    const qreal oldOpacity = painter.opacity();
    // Opacity is multiplied, not replaced, so an outer fade still applies; it is restored at the
    // end.
    painter.setOpacity(oldOpacity * alpha);
    // Margins larger than the target shrink proportionally instead of overlapping.
    int l = m.left(), r = m.right(), t = m.top(), b = m.bottom();
    // For example, margins 30 and 20 on a 40-wide target give f = 0.8, l = 24 and r = 16. The
    // edges then just meet and the middle column has no width. r is taken as the remainder so
    // rounding cannot leave a gap.
    if (l + r > dst.width()) {
        const double f = double(dst.width()) / (l + r);
        l = int(l * f);
        r = dst.width() - l;
    }
    if (t + b > dst.height()) {
        const double f = double(dst.height()) / (t + b);
        t = int(t * f);
        b = dst.height() - t;
    }
    // Source cuts use the unshrunk margins while target cuts use the shrunk ones, so shrunken
    // edges are drawn scaled down rather than cropped.
    const qreal sx[4] = {src.left(), src.left() + m.left(), src.right() - m.right(), src.right()};
    const qreal sy[4] = {src.top(), src.top() + m.top(), src.bottom() - m.bottom(), src.bottom()};
    const int dx[4] = {dst.left(), dst.left() + l, dst.left() + dst.width() - r, dst.left() + dst.width()};
    const int dy[4] = {dst.top(), dst.top() + t, dst.top() + dst.height() - b, dst.top() + dst.height()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF s(QPointF(sx[col], sy[row]), QPointF(sx[col + 1], sy[row + 1]));
            // A QRect built from corners includes both, hence the -1 that keeps each cell ending
            // just before the next cut.
            const QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
            // Cells of zero size are skipped, such as a side whose margin is 0 or the middle when
            // the margins fill the target.
            if (s.width() <= 0 || s.height() <= 0 || d.width() <= 0 || d.height() <= 0)
                continue;
            // Only the centre cell can tile; edge cells always stretch.
            if (tile && row == 1 && col == 1) {
                const QImage piece = image.copy(Device(s, dpr).toAlignedRect());
                painter.drawTiledPixmap(d, QPixmap::fromImage(piece));
            } else {
                // The target is logical and the source is in device pixels, so images with a high
                // pixel ratio draw at their logical size.
                painter.drawImage(QRectF(d), image, Device(s, dpr));
            }
        }
    }
    painter.setOpacity(oldOpacity);
}

// ---------------------------------------------------------------------------

bool SSkinImgList::SetAttribute(const QString& name, const QString& value)
{
    using T = SSkinImgList;
    using C = const SAttrCall&;
    using Table = SAttrTable<SSkinImgList>;
    static const Table table{
        {{"src"},
         [](T& t, C c) {
             // A src that does not load rejects the attribute and keeps the previous image.
             return t.SetImage(c.value);
         }},
        {{"states"}, &Table::BindAtLeast<&T::m_states, 1>},
        {{"tile"}, &Table::Bind<&T::m_tile>},
        {{"vertical"}, &Table::Bind<&T::m_vertical>},
        {{"autoFit"}, &Table::Bind<&T::m_autoFit>},
        {{"alpha"},
         [](T& t, C c) {
             // alpha is given as 0 to 255, clamped, then kept as a 0 to 1 factor; 128 becomes
             // about 0.50.
             return ApplyAttr<int>(c, [&t](int v) { t.m_alpha = qBound(0, v, 255) / 255.0; });
         }},
        // Skin tables give some image lists margins; a list is drawn stretched whole.
        {{"margin-x", "margin-y"}, &Table::Check<int>},
    };
    if (auto used = table.Apply(*this, {name, value, false}))
        return *used;
    // Names outside this table go to the base table.
    return SSkinObj::SetAttribute(name, value);
}

bool SSkinImgList::SetImage(const QString& resourceName)
{
    SApplication* app = SApplication::Instance();
    // Without an application, the image counts as not found.
    QImage image = app ? app->LoadImage(resourceName) : QImage();
    if (image.isNull()) {
        qCWarning(lcToolkit).noquote() << "skin" << Name() << ": image" << resourceName << "not found";
        return false;
    }
    m_image = std::move(image);
    return true;
}

QSize SSkinImgList::ImageSize() const
{
    if (m_image.isNull())
        return {};
    // For example, a 200x40 image at ratio 2 reports 100x20.
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

QSize SSkinImgList::GetSkinSize() const
{
    const QSize size = ImageSize();
    if (size.isEmpty())
        return {};
    // For example, a 100x20 horizontal strip with 4 states gives 25x20 per state. A remainder from
    // uneven division belongs to no state.
    return m_vertical ? QSize(size.width(), size.height() / m_states)
                      : QSize(size.width() / m_states, size.height());
}

QRect SSkinImgList::StateRect(int state) const
{
    const QSize one = GetSkinSize();
    if (one.isEmpty())
        return {};
    // Out-of-range states clamp to the first or last image: with 4 states, state 7 draws image 3.
    state = qBound(0, state, m_states - 1);
    return m_vertical ? QRect(0, state * one.height(), one.width(), one.height())
                      : QRect(state * one.width(), 0, one.width(), one.height());
}

int SSkinImgList::MapState(int state) const
{
    // Checked states come in as state + 4 (normal, hover, pushed, disabled).
    const bool checked = state >= 4;
    // The low two bits give the element state: 6 (checked pushed) gives base 2 with checked true.
    const int base = state & 3;
    switch (m_states) {
    case 1:
        return 0;
    case 2: // normal, hover (or normal, checked)
        // With two images, any checked state and also hover or pushed use the second.
        return checked ? 1 : (base == kStateHover || base == kStatePushDown ? 1 : 0);
    case 3: // normal, hover, pushed
        // Disabled has no image of its own here and draws as normal.
        return base == kStateDisabled ? 0 : base;
    case 4: // normal, hover, pushed, disabled
        return base;
    case 6: // normal, hover, pushed and their checked variants
        // For example, checked hover (5) gives 1 + 3 = 4, and checked disabled gives 0 + 3 = 3.
        return (base == kStateDisabled ? 0 : base) + (checked ? 3 : 0);
    default: // eight and more: four states, then the four checked ones
        // Five, seven and more than eight states also land here. The cap keeps the index in range:
        // with 5 states, checked pushed gives 4, not 6.
        return qMin(m_states - 1, base + (checked ? 4 : 0));
    }
}

void SSkinImgList::Draw(QPainter& painter, const QRect& rect, int state, qreal alpha) const
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    // The skin's own alpha multiplies the caller's. DrawState is the hook that frames and centred
    // lists override.
    DrawState(painter, rect, StateRect(state), alpha * m_alpha);
}

void SSkinImgList::DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const
{
    const qreal old = painter.opacity();
    painter.setOpacity(old * alpha);
    painter.drawImage(QRectF(rect), m_image, Device(src, m_image.devicePixelRatio()));
    painter.setOpacity(old);
}

void SSkinImgList::ScaleInto(SSkinObj& copy, int percent) const
{
    SSkinObj::ScaleInto(copy, percent);
    // A copy of another kind keeps only the base fields.
    auto* list = dynamic_cast<SSkinImgList*>(&copy);
    if (!list)
        return;
    list->m_states = m_states;
    list->m_tile = m_tile;
    list->m_vertical = m_vertical;
    list->m_autoFit = m_autoFit;
    list->m_alpha = m_alpha;
    if (!m_image.isNull()) {
        // Sizes derive from the source's current scale: a 96x24 image at scale 100 copied to 150
        // becomes 144x36. The pixel ratio is kept, so the logical size grows by the same factor.
        const QSize target(m_image.width() * percent / m_scale, m_image.height() * percent / m_scale);
        list->m_image = m_image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        list->m_image.setDevicePixelRatio(m_image.devicePixelRatio());
    }
}

// ---------------------------------------------------------------------------

bool SSkinImgFrame::SetAttribute(const QString& name, const QString& value)
{
    using T = SSkinImgFrame;
    using Table = SAttrTable<SSkinImgFrame>;
    // Each name writes only the sides its setters name, so a later left overrides the left of an
    // earlier margin. Other names go on to the image-list table.
    static const Table table{
        {{"margin"}, &Table::Bind<&T::m_margins>},
        {{"margin-x"}, &Table::BindThrough<&T::m_margins, &QMargins::setLeft, &QMargins::setRight>},
        {{"margin-y"}, &Table::BindThrough<&T::m_margins, &QMargins::setTop, &QMargins::setBottom>},
        {{"left"}, &Table::BindThrough<&T::m_margins, &QMargins::setLeft>},
        {{"top"}, &Table::BindThrough<&T::m_margins, &QMargins::setTop>},
        {{"right"}, &Table::BindThrough<&T::m_margins, &QMargins::setRight>},
        {{"bottom"}, &Table::BindThrough<&T::m_margins, &QMargins::setBottom>},
    };
    if (auto used = table.Apply(*this, {name, value, false}))
        return *used;
    return SSkinImgList::SetAttribute(name, value);
}

void SSkinImgFrame::ScaleInto(SSkinObj& copy, int percent) const
{
    SSkinImgList::ScaleInto(copy, percent);
    if (auto* frame = dynamic_cast<SSkinImgFrame*>(&copy)) {
        // Margins scale by the same percent over m_scale as the image; 4 at scale 100 copied to
        // 150 gives 6, with integer division dropping fractions.
        frame->m_margins =
            QMargins(m_margins.left() * percent / m_scale, m_margins.top() * percent / m_scale,
                     m_margins.right() * percent / m_scale, m_margins.bottom() * percent / m_scale);
    }
}

void SSkinImgFrame::DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const
{
    // Draws the state's cut of the strip as a nine-grid, tiling the middle when tile is set.
    DrawNineGrid(painter, m_image, src, rect, m_margins, m_tile, alpha);
}

void SSkinImgCenter::DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const
{
    // The state image keeps its logical size centred on rect, even when rect is smaller.
    QRect target(QPoint(0, 0), src.size());
    target.moveCenter(rect.center());
    SSkinImgList::DrawState(painter, target, src, alpha);
}

// ---------------------------------------------------------------------------

bool SSkinButton::SetAttribute(const QString& name, const QString& value)
{
    using T = SSkinButton;
    using C = const SAttrCall&;
    using Table = SAttrTable<SSkinButton>;
    // Faces and borders by state: normal, hover, pushed, disabled.
    static const Table table{
        {{"colorUp", "colorDown"}, &Table::BindAt<&T::m_face, 0>},
        {{"colorUpHover", "colorDownHover"}, &Table::BindAt<&T::m_face, 1>},
        {{"colorUpPush", "colorDownPush"}, &Table::BindAt<&T::m_face, 2>},
        {{"colorUpDisable", "colorDownDisable"}, &Table::BindAt<&T::m_face, 3>},
        {{"colorBorder"}, &Table::BindAt<&T::m_border, 0>},
        {{"colorBorderHover"}, &Table::BindAt<&T::m_border, 1>},
        {{"colorBorderPush"}, &Table::BindAt<&T::m_border, 2>},
        {{"colorBorderDisable"}, &Table::BindAt<&T::m_border, 3>},
        // "8,8": the first radius serves both.
        {{"cornerSize", "corner"},
         [](T& t, C c) {
             // A non-number before the first comma rejects the attribute and leaves the corner as
             // it was.
             auto v = attr::ToInt(c.value.section(u',', 0, 0));
             if (!v)
                 return false;
             t.m_corner = *v;
             return true;
         }},
    };
    if (auto used = table.Apply(*this, {name, value, false}))
        return *used;
    return SSkinObj::SetAttribute(name, value);
}

void SSkinButton::Draw(QPainter& painter, const QRect& rect, int state, qreal alpha) const
{
    // Only the low two bits pick colours, so checked states (state + 4) draw like their unchecked
    // ones.
    const int s = qBound(0, state & 3, 3);
    const qreal old = painter.opacity();
    painter.setOpacity(old * alpha);
    painter.save();
    // Antialiasing is used only for rounded corners, so square edges stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, m_corner > 0);
    painter.setPen(m_border[s]);
    painter.setBrush(m_face[s]);
    // The half-pixel inset puts a one-pixel border on pixel centres inside rect.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), m_corner, m_corner);
    painter.restore();
    painter.setOpacity(old);
}

// ---------------------------------------------------------------------------

bool SSkinScrollbar::SetAttribute(const QString& name, const QString& value)
{
    using T = SSkinScrollbar;
    using Table = SAttrTable<SSkinScrollbar>;
    static const Table table{
        {{"margin"}, &Table::Bind<&T::m_margin>},
        {{"hasGripper"}, &Table::Bind<&T::m_hasGripper>},
        {{"hasInactive"}, &Table::Bind<&T::m_hasInactive>},
    };
    if (auto used = table.Apply(*this, {name, value, false}))
        return *used;
    return SSkinImgList::SetAttribute(name, value);
}

QRect SSkinScrollbar::GetPartRect(int part, int state, bool) const
{
    // One column per state; the thumb in the upper half, the rail in the lower half.
    if (part == kLineUp || part == kLineDown || part == kCorner || part == kGripper)
        return {};
    const QSize size = ImageSize();
    if (size.isEmpty())
        return {};
    // Without an inactive column, the inactive state draws as normal.
    if (state == 4 && !m_hasInactive)
        state = 0;
    // For example, a 50x41 image with 5 states gives 10-wide columns. The hover thumb is
    // (10,0,10,20) and the hover rail covers rows 20 to 39; the & ~1 drops the odd last row so
    // both halves are 20 high.
    const int w = size.width() / m_states;
    const int x = qBound(0, state, m_states - 1) * w;
    if (part == kPageUp || part == kPageDown)
        return QRect(QPoint(x, size.height() / 2), QPoint(x + w - 1, (size.height() & ~1) - 1));
    return QRect(x, 0, w, size.height() / 2);
}

int SSkinScrollbar::GetIdealSize() const
{
    const QSize size = ImageSize();
    return size.isEmpty() ? 0 : size.width() / m_states;
}

void SSkinScrollbar::DrawPart(QPainter& painter, const QRect& rect, quint32 packed, qreal alpha) const
{
    // Unpacks what Pack builds: part in the low 16 bits, state in the next 8, orientation in the
    // top 8.
    const int part = static_cast<int>(packed & 0xFFFF);
    const int state = static_cast<int>((packed >> 16) & 0xFF);
    const bool vertical = ((packed >> 24) & 0xFF) != 0;
    const QRect src = GetPartRect(part, state, vertical);
    if (src.isEmpty())
        return;
    // Margins run along the bar only, so the end caps keep their size while the middle stretches
    // or tiles.
    const QMargins m = vertical ? QMargins(0, m_margin, 0, m_margin) : QMargins(m_margin, 0, m_margin, 0);
    DrawNineGrid(painter, m_image, src, rect, m, m_tile, alpha);
}

void SSkinScrollbar::Draw(QPainter& painter, const QRect& rect, int state, qreal alpha) const
{
    // The int lands in the part bits with state 0 and horizontal: Draw with 4 draws the normal
    // thumb, and Draw with 0 draws nothing.
    DrawPart(painter, rect, static_cast<quint32>(state), alpha);
}

void SSkinScrollbar::ScaleInto(SSkinObj& copy, int percent) const
{
    SSkinImgList::ScaleInto(copy, percent);
    if (auto* bar = dynamic_cast<SSkinScrollbar*>(&copy)) {
        // The margin scales like the image, by percent over the source's m_scale.
        bar->m_margin = m_margin * percent / m_scale;
        bar->m_hasGripper = m_hasGripper;
        bar->m_hasInactive = m_hasInactive;
    }
}

// ---------------------------------------------------------------------------

SSkinObj* SSkinPool::Get(const QString& name) const
{
    // Each lookup of a missing name logs a warning and returns null; the pool keeps its shared
    // ownership.
    auto it = m_skins.find(name);
    if (it == m_skins.end()) {
        qCWarning(lcToolkit).noquote() << "skin" << name << "not found";
        return nullptr;
    }
    return it->get();
}

} // namespace toolkit
