#include "toolkit/SLayout.h"

#include "toolkit/SAttrParse.h"
#include "toolkit/SElement.h"

#include <cmath>
#include <QWidget>

namespace toolkit {

bool SLayoutParams::ParsePos(QStringView text, QList<SPosCoord>& out)
{
    QList<SPosCoord> coords;
    const auto parts = text.split(u',');
    if (parts.size() != 2 && parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QStringView p = parts[i].trimmed();
        if (p.isEmpty())
            return false;
        SPosCoord c;
        switch (p.front().unicode()) {
        case u'|':
            c.ref = SPosCoord::Center;
            p = p.mid(1);
            break;
        case u'%':
            c.ref = SPosCoord::Percent;
            p = p.mid(1);
            break;
        case u'[':
            c.ref = SPosCoord::PrevEnd;
            p = p.mid(1);
            break;
        case u'{':
            c.ref = SPosCoord::PrevStart;
            p = p.mid(1);
            break;
        case u'@':
            if (i < 2)
                return false;
            c.ref = SPosCoord::Size;
            p = p.mid(1);
            break;
        case u'-':
            c.ref = SPosCoord::End;
            p = p.mid(1);
            break;
        default:
            break;
        }
        auto v = attr::ToDouble(p);
        if (!v || !std::isfinite(*v) || std::abs(*v) > 1e6)
            return false;
        c.value = *v;
        coords.append(c);
    }
    out = coords;
    return true;
}

bool SLayoutParams::ParseSizeSpec(QStringView text, SSizeSpec& out)
{
    text = text.trimmed();
    if (text.compare(u"wrap_content", Qt::CaseInsensitive) == 0 || text == u"-1") {
        out = {SSizeSpec::Content, 0};
        return true;
    }
    if (text.compare(u"match_parent", Qt::CaseInsensitive) == 0 ||
        text.compare(u"full", Qt::CaseInsensitive) == 0 || text == u"-2") {
        out = {SSizeSpec::Fill, 0};
        return true;
    }
    auto v = attr::ToInt(text);
    if (!v || *v < 0 || *v > 100000)
        return false;
    out = {SSizeSpec::Fixed, *v};
    return true;
}

bool SLayoutParams::ParseSizePair(QStringView text, SSizeSpec& width, SSizeSpec& height)
{
    const auto parts = text.split(u',');
    return parts.size() == 2 && ParseSizeSpec(parts[0], width) && ParseSizeSpec(parts[1], height);
}

bool SLayoutParams::ParseGravity(QStringView text, int& out)
{
    text = text.trimmed();
    for (const char* s : {"left", "top", "start"}) {
        if (text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) {
            out = kGravityStart;
            return true;
        }
    }
    for (const char* s : {"center", "centre", "middle"}) {
        if (text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) {
            out = kGravityCenter;
            return true;
        }
    }
    for (const char* s : {"right", "bottom", "end"}) {
        if (text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) {
            out = kGravityEnd;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

SLayout::SLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    setSizeConstraint(QLayout::SetNoConstraint);
}

SLayout::~SLayout()
{
    qDeleteAll(m_items);
}

void SLayout::SetKind(SLayoutKind kind)
{
    m_kind = kind;
    invalidate();
}

void SLayout::SetInterval(int interval)
{
    m_interval = interval;
    invalidate();
}

void SLayout::SetGravity(int cross, int along)
{
    m_crossGravity = cross == kGravityNone ? kGravityStart : cross;
    m_alongGravity = along;
    invalidate();
}

void SLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* SLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* SLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<SLayout::Child> SLayout::Children() const
{
    QList<Child> children;
    children.reserve(m_items.size());
    for (QLayoutItem* item : m_items) {
        Child c;
        QWidget* w = item->widget();
        if (w) {
            if (const SElement* e = dynamic_cast<const SElement*>(w))
                c.params = e->LayoutParams();
            else
                c.params.width = c.params.height = {SSizeSpec::Fill, 0};
            c.skip = w->isHidden() && !c.params.display;
            c.hint = w->sizeHint().expandedTo(QSize(0, 0));
            if (w->hasHeightForWidth())
                c.heightForWidth = [w](int width) {
                    return w->heightForWidth(width);
                };
        } else {
            c.hint = item->sizeHint();
        }
        children.append(std::move(c));
    }
    return children;
}

namespace {

// Axis-neutral view of a child: along = main axis of a box, across = the other.
struct Axis
{
    bool vertical;
    const SSizeSpec& Along(const SLayoutParams& p) const { return vertical ? p.height : p.width; }
    const SSizeSpec& Across(const SLayoutParams& p) const { return vertical ? p.width : p.height; }
    int Along(const QSize& s) const { return vertical ? s.height() : s.width(); }
    int Across(const QSize& s) const { return vertical ? s.width() : s.height(); }
    int AlongStart(const QMargins& m) const { return vertical ? m.top() : m.left(); }
    int AlongEnd(const QMargins& m) const { return vertical ? m.bottom() : m.right(); }
    int AcrossStart(const QMargins& m) const { return vertical ? m.left() : m.top(); }
    int AcrossEnd(const QMargins& m) const { return vertical ? m.right() : m.bottom(); }
    QRect Make(int along, int across, int alongSize, int acrossSize) const
    {
        return vertical ? QRect(across, along, acrossSize, alongSize)
                        : QRect(along, across, alongSize, acrossSize);
    }
};

int SizeOf(const SSizeSpec& spec, int hint, int fill)
{
    switch (spec.mode) {
    case SSizeSpec::Fixed:
        return spec.value;
    case SSizeSpec::Fill:
        return fill;
    case SSizeSpec::Content:
        break;
    }
    return hint;
}

int Coordinate(const SPosCoord& c, int start, int length, int prevStart, int prevEnd)
{
    switch (c.ref) {
    case SPosCoord::Start:
        return start + int(c.value);
    case SPosCoord::End:
        return start + length - int(c.value);
    case SPosCoord::Center:
        return start + length / 2 + int(c.value);
    case SPosCoord::Percent:
        return start + int(length * c.value / 100.0);
    case SPosCoord::PrevEnd:
        return prevEnd + int(c.value);
    case SPosCoord::PrevStart:
        return prevStart + int(c.value);
    case SPosCoord::Size:
        break;
    }
    return start + int(c.value);
}

QRect ArrangePos(const QRect& area, const SLayout::Child& c, const QRect& prev)
{
    const SLayoutParams& p = c.params;
    const QRect before = prev.isNull() ? QRect(area.topLeft(), QSize(0, 0)) : prev;
    int x1 = area.left(), y1 = area.top();
    int w = 0, h = 0;
    if (p.pos.size() >= 2) {
        x1 = Coordinate(p.pos[0], area.left(), area.width(), before.left(), before.left() + before.width());
        y1 = Coordinate(p.pos[1], area.top(), area.height(), before.top(), before.top() + before.height());
    }
    if (p.pos.size() == 4) {
        const SPosCoord& cx = p.pos[2];
        const SPosCoord& cy = p.pos[3];
        w = cx.ref == SPosCoord::Size
                ? int(cx.value)
                : Coordinate(cx, area.left(), area.width(), before.left(), before.left() + before.width()) -
                      x1;
        h = cy.ref == SPosCoord::Size
                ? int(cy.value)
                : Coordinate(cy, area.top(), area.height(), before.top(), before.top() + before.height()) -
                      y1;
    } else {
        w = SizeOf(p.width, c.hint.width(), area.left() + area.width() - x1);
        h = SizeOf(p.height, c.hint.height(), area.top() + area.height() - y1);
        if (p.height.mode == SSizeSpec::Content && c.heightForWidth && p.width.mode != SSizeSpec::Content)
            h = c.heightForWidth(w);
    }
    w = qMax(0, w);
    h = qMax(0, h);
    x1 += int(std::floor(p.offset.x() * w));
    y1 += int(std::floor(p.offset.y() * h));
    return QRect(x1, y1, w, h);
}

} // namespace

QList<QRect> SLayout::Arrange(SLayoutKind kind, const QRect& area, int interval, int crossGravity,
                              int alongGravity, const QList<Child>& children)
{
    QList<QRect> rects(children.size());
    if (kind == SLayoutKind::Pos) {
        QRect prev;
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children[i].skip)
                continue;
            rects[i] = ArrangePos(area, children[i], prev);
            prev = rects[i];
        }
        return rects;
    }

    const Axis ax{kind == SLayoutKind::VBox};
    const int alongTotal = ax.Along(area.size());
    const int acrossTotal = ax.Across(area.size());
    const int alongOrigin = ax.vertical ? area.top() : area.left();
    const int acrossOrigin = ax.vertical ? area.left() : area.top();

    // First the across sizes (an along size may depend on them: wrapped text).
    QList<int> across(children.size()), along(children.size());
    QList<double> weights(children.size(), 0.0);
    int used = 0, shown = 0;
    double totalWeight = 0;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Child& c = children[i];
        if (c.skip)
            continue;
        const QMargins& m = c.params.extend;
        const int room = acrossTotal - ax.AcrossStart(m) - ax.AcrossEnd(m);
        across[i] = qMax(0, SizeOf(ax.Across(c.params), ax.Across(c.hint), room));
        const SSizeSpec& spec = ax.Along(c.params);
        double weight = c.params.weight;
        if (spec.mode == SSizeSpec::Fill && weight <= 0)
            weight = 1; // fill along a box: take what is left
        int hint = ax.Along(c.hint);
        if (ax.vertical && c.heightForWidth && spec.mode == SSizeSpec::Content)
            hint = c.heightForWidth(across[i]);
        along[i] = spec.mode == SSizeSpec::Fixed ? spec.value : (weight > 0 ? 0 : hint);
        weights[i] = weight;
        totalWeight += weight;
        used += along[i] + ax.AlongStart(m) + ax.AlongEnd(m);
        ++shown;
    }
    if (shown > 1)
        used += interval * (shown - 1);
    int free = alongTotal - used;
    int lead = 0;
    if (free > 0 && totalWeight > 0) {
        int given = 0;
        int lastWeighted = -1;
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children[i].skip || weights[i] <= 0)
                continue;
            const int share = int(free * weights[i] / totalWeight);
            along[i] += share;
            given += share;
            lastWeighted = int(i);
        }
        if (lastWeighted >= 0)
            along[lastWeighted] += free - given; // rounding remainder
    } else if (free > 0) {
        if (alongGravity == kGravityCenter)
            lead = free / 2;
        else if (alongGravity == kGravityEnd)
            lead = free;
    }

    int pos = alongOrigin + lead;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Child& c = children[i];
        if (c.skip)
            continue;
        const QMargins& m = c.params.extend;
        pos += ax.AlongStart(m);
        const int room = acrossTotal - ax.AcrossStart(m) - ax.AcrossEnd(m);
        const int gravity = c.params.layoutGravity != kGravityNone ? c.params.layoutGravity : crossGravity;
        int offset = ax.AcrossStart(m);
        if (gravity == kGravityCenter)
            offset += (room - across[i]) / 2;
        else if (gravity == kGravityEnd)
            offset += room - across[i];
        rects[i] = ax.Make(pos, acrossOrigin + offset, qMax(0, along[i]), across[i]);
        pos += along[i] + ax.AlongEnd(m) + interval;
    }
    return rects;
}

QSize SLayout::ContentSize(SLayoutKind kind, int interval, const QList<Child>& children)
{
    if (kind == SLayoutKind::Pos) {
        int w = 0, h = 0;
        for (const Child& c : children) {
            if (c.skip)
                continue;
            const SLayoutParams& p = c.params;
            int cw = p.width.mode == SSizeSpec::Fixed ? p.width.value : c.hint.width();
            int ch = p.height.mode == SSizeSpec::Fixed ? p.height.value : c.hint.height();
            int x = 0, y = 0;
            if (p.pos.size() >= 2) {
                auto reach = [](const SPosCoord& pc) {
                    return pc.ref == SPosCoord::Center ? 2 * int(std::abs(pc.value))
                                                       : int(std::abs(pc.value));
                };
                x = (p.pos[0].ref == SPosCoord::Percent) ? 0 : reach(p.pos[0]);
                y = (p.pos[1].ref == SPosCoord::Percent) ? 0 : reach(p.pos[1]);
                if (p.pos.size() == 4) {
                    if (p.pos[0].ref == SPosCoord::Start && p.pos[2].ref == SPosCoord::Start)
                        cw = int(p.pos[2].value - p.pos[0].value), x = int(p.pos[0].value);
                    else if (p.pos[2].ref == SPosCoord::Size)
                        cw = int(p.pos[2].value);
                    if (p.pos[1].ref == SPosCoord::Start && p.pos[3].ref == SPosCoord::Start)
                        ch = int(p.pos[3].value - p.pos[1].value), y = int(p.pos[1].value);
                    else if (p.pos[3].ref == SPosCoord::Size)
                        ch = int(p.pos[3].value);
                }
            }
            w = qMax(w, x + qMax(0, cw));
            h = qMax(h, y + qMax(0, ch));
        }
        return {w, h};
    }
    const Axis ax{kind == SLayoutKind::VBox};
    int along = 0, across = 0, shown = 0;
    for (const Child& c : children) {
        if (c.skip)
            continue;
        const QMargins& m = c.params.extend;
        const int acrossSize =
            ax.Across(c.params).mode == SSizeSpec::Fixed ? ax.Across(c.params).value : ax.Across(c.hint);
        int alongSize =
            ax.Along(c.params).mode == SSizeSpec::Fixed ? ax.Along(c.params).value : ax.Along(c.hint);
        if (ax.vertical && c.heightForWidth && ax.Along(c.params).mode == SSizeSpec::Content)
            alongSize = c.heightForWidth(acrossSize);
        along += alongSize + ax.AlongStart(m) + ax.AlongEnd(m);
        across = qMax(across, acrossSize + ax.AcrossStart(m) + ax.AcrossEnd(m));
        ++shown;
    }
    if (shown > 1)
        along += interval * (shown - 1);
    return ax.vertical ? QSize(across, along) : QSize(along, across);
}

QSize SLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return ContentSize(m_kind, m_interval, Children()) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void SLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<Child> children = Children();
    const QList<QRect> rects = Arrange(m_kind, area, m_interval, m_crossGravity, m_alongGravity, children);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (children[i].skip)
            continue;
        if (QWidget* w = m_items[i]->widget())
            w->setGeometry(rects[i]);
        else
            m_items[i]->setGeometry(rects[i]);
    }
}

} // namespace toolkit
