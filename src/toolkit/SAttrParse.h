#pragma once

#include <optional>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointF>
#include <QSize>
#include <QString>

namespace toolkit {

// Parsers for attribute values of the form language. Each returns nothing for
// a malformed value, so the caller can log it and keep its default.
namespace attr {

std::optional<int> ToInt(QStringView v); // "12", "-3", "0x25"
std::optional<double> ToDouble(QStringView v);
std::optional<bool> ToBool(QStringView v);        // 0/1, true/false (any case)
std::optional<QColor> ToColor(QStringView v);     // #RGB #RRGGBB #RRGGBBAA rgb() rgba()
std::optional<QMargins> ToMargins(QStringView v); // "a" | "x,y" | "l,t,r,b"
std::optional<QSize> ToSize(QStringView v);       // "w,h"
std::optional<QPointF> ToPointF(QStringView v);   // "x,y"

// A font description "face:SimSun,size:14,bold:1,italic:1,underline:1" applied on
// top of base. Sizes are pixel sizes. Unknown faces fall back to CJK-capable ones.
std::optional<QFont> ToFont(QStringView v, const QFont& base);

} // namespace attr
} // namespace toolkit
