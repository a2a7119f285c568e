#include "toolkit/SAttrParse.h"

#include <QList>
#include <QStringList>

namespace toolkit::attr {

namespace {

// The pieces are views into v, so they live only as long as the caller's string; an empty v gives
// one empty piece, which the number parsers then refuse.
QList<QStringView> SplitComma(QStringView v)
{
    QList<QStringView> parts = v.split(u',');
    for (auto& p : parts)
        p = p.trimmed();
    return parts;
}

} // namespace

std::optional<int> ToInt(QStringView v)
{
    v = v.trimmed();
    // Sizes may carry a unit; pixels are all this program knows.
    if (v.endsWith(u"dp") || v.endsWith(u"px") || v.endsWith(u"sp"))
        v.chop(2);
    bool ok = false;
    int r = 0;
    // Hex is taken only without a sign: "0x25" gives 37, while "-0x25" goes to the decimal branch
    // and is refused. The unit was chopped first, so "0x10px" gives 16.
    if (v.startsWith(u"0x") || v.startsWith(u"0X"))
        r = static_cast<int>(v.mid(2).toUInt(&ok, 16));
    else
        r = v.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return r;
}

std::optional<double> ToDouble(QStringView v)
{
    bool ok = false;
    const double r = v.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return r;
}

std::optional<bool> ToBool(QStringView v)
{
    v = v.trimmed();
    if (v.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // Any integer ToInt accepts also counts, nonzero as true: "2" gives true, "0x0" false.
    if (auto i = ToInt(v))
        return *i != 0;
    return std::nullopt;
}

std::optional<QColor> ToColor(QStringView v)
{
    v = v.trimmed();
    if (v.startsWith(u'#')) {
        const QStringView hex = v.mid(1);
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // The digit count picks the layout; for "#F80" value is 0xF80 and each nibble times 17
        // gives (255, 136, 0). Eight digits put alpha last; any other count is refused.
        switch (hex.size()) {
        case 3:
            return QColor(((value >> 8) & 0xF) * 17, ((value >> 4) & 0xF) * 17, (value & 0xF) * 17);
        case 6:
            return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        case 8:
            return QColor((value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        default:
            return std::nullopt;
        }
    }
    const bool rgba = v.startsWith(u"rgba(", Qt::CaseInsensitive);
    if ((rgba || v.startsWith(u"rgb(", Qt::CaseInsensitive)) && v.endsWith(u')')) {
        const QStringView inner = v.mid(rgba ? 5 : 4).chopped(1);
        const auto parts = SplitComma(inner);
        // The count must match the form, so rgb() with four values is refused, and rgb() keeps
        // alpha 255. Parts go through ToInt, so "0x80" or "128px" is read, but any part outside
        // 0–255 refuses the whole colour.
        if (parts.size() != (rgba ? 4 : 3))
            return std::nullopt;
        int c[4] = {0, 0, 0, 255};
        for (int i = 0; i < parts.size(); ++i) {
            auto n = ToInt(parts[i]);
            if (!n || *n < 0 || *n > 255)
                return std::nullopt;
            c[i] = *n;
        }
        return QColor(c[0], c[1], c[2], c[3]);
    }
    return std::nullopt;
}

std::optional<QMargins> ToMargins(QStringView v)
{
    const auto parts = SplitComma(v);
    QList<int> n;
    for (const auto& p : parts) {
        auto i = ToInt(p);
        if (!i)
            return std::nullopt;
        n.append(*i);
    }
    // One value sets all sides; two are horizontal then vertical, so "4,8" gives left 4, top 8,
    // right 4, bottom 8; three values are refused.
    switch (n.size()) {
    case 1:
        return QMargins(n[0], n[0], n[0], n[0]);
    case 2:
        return QMargins(n[0], n[1], n[0], n[1]);
    case 4:
        return QMargins(n[0], n[1], n[2], n[3]);
    default:
        return std::nullopt;
    }
}

std::optional<QSize> ToSize(QStringView v)
{
    const auto parts = SplitComma(v);
    if (parts.size() != 2)
        return std::nullopt;
    auto w = ToInt(parts[0]);
    auto h = ToInt(parts[1]);
    if (!w || !h)
        return std::nullopt;
    return QSize(*w, *h);
}

std::optional<QPointF> ToPointF(QStringView v)
{
    const auto parts = SplitComma(v);
    if (parts.size() != 2)
        return std::nullopt;
    auto x = ToDouble(parts[0]);
    auto y = ToDouble(parts[1]);
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<QFont> ToFont(QStringView v, const QFont& base)
{
    QFont font = base;
    bool any = false;
    // Pieces left empty by doubled or trailing commas are skipped; any other piece without a key
    // before its colon refuses the whole font.
    for (const auto& part : SplitComma(v)) {
        if (part.isEmpty())
            continue;
        const qsizetype colon = part.indexOf(u':');
        if (colon <= 0)
            return std::nullopt;
        const QStringView key = part.left(colon).trimmed();
        const QStringView value = part.mid(colon + 1).trimmed();
        if (key.compare(u"face", Qt::CaseInsensitive) == 0) {
            // The forms name Windows faces; keep them first and let CJK faces of
            // this system fill in.
            font.setFamilies({value.toString(), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Sans Serif")});
        } else if (key.compare(u"size", Qt::CaseInsensitive) == 0 ||
                   key.compare(u"adding", Qt::CaseInsensitive) == 0) {
            auto n = ToInt(value);
            if (!n)
                return std::nullopt;
            // adding is relative to the current pixel size: 12 with "adding:2" gives 14. A result
            // of zero or less is not applied, yet the piece still counts.
            const int px = key.compare(u"adding", Qt::CaseInsensitive) == 0 ? font.pixelSize() + *n : *n;
            if (px > 0)
                font.setPixelSize(px);
        } else {
            // Every other key needs a boolean value; an unknown key with a valid boolean is
            // accepted and changes nothing.
            auto b = ToBool(value);
            if (!b)
                return std::nullopt;
            if (key.compare(u"bold", Qt::CaseInsensitive) == 0)
                font.setBold(*b);
            else if (key.compare(u"italic", Qt::CaseInsensitive) == 0)
                font.setItalic(*b);
            else if (key.compare(u"underline", Qt::CaseInsensitive) == 0)
                font.setUnderline(*b);
            else if (key.compare(u"strike", Qt::CaseInsensitive) == 0)
                font.setStrikeOut(*b);
        }
        any = true;
    }
    // A value with no non-empty piece, such as "" or ",", gives nothing instead of an unchanged
    // copy of base.
    if (!any)
        return std::nullopt;
    return font;
}

} // namespace toolkit::attr
