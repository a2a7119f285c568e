#pragma once

#include "toolkit/SAttrParse.h"

#include <initializer_list>
#include <optional>
#include <QColor>
#include <QHash>
#include <QMargins>
#include <QString>
#include <type_traits>
#include <utility>

namespace toolkit {

// One attribute being applied: its name as written, its value and whether the
// form is still loading (no relayout then).
struct SAttrCall
{
    const QString& name;
    const QString& value;
    bool loading;
};

// A colour value: a name of the application's colour table ("@color/x" or a
// bare name) or the form syntax of attr::ToColor.
std::optional<QColor> ParseColorAttr(const QString& value);

// The value of an attribute read as a V; nothing when it is malformed.
template <class V> std::optional<V> ParseAttrValue(const SAttrCall& c);
template <> inline std::optional<int> ParseAttrValue<int>(const SAttrCall& c)
{
    return attr::ToInt(c.value);
}
template <> inline std::optional<bool> ParseAttrValue<bool>(const SAttrCall& c)
{
    return attr::ToBool(c.value);
}
template <> inline std::optional<double> ParseAttrValue<double>(const SAttrCall& c)
{
    return attr::ToDouble(c.value);
}
template <> inline std::optional<QColor> ParseAttrValue<QColor>(const SAttrCall& c)
{
    return ParseColorAttr(c.value);
}
template <> inline std::optional<QMargins> ParseAttrValue<QMargins>(const SAttrCall& c)
{
    return attr::ToMargins(c.value);
}
template <> inline std::optional<QString> ParseAttrValue<QString>(const SAttrCall& c)
{
    return c.value;
}

// Reads the value as a V and hands it to apply; a malformed value is refused
// (false) and apply is not called.
template <class V, class F> bool ApplyAttr(const SAttrCall& c, F&& apply)
{
    std::optional<V> v = ParseAttrValue<V>(c);
    if (!v)
        return false;
    std::forward<F>(apply)(*v);
    return true;
}

namespace detail {
template <class M> struct AttrMember;
template <class C, class V> struct AttrMember<V C::*>
{
    using Value = V;
};
template <class S> struct AttrSetter;
template <class C, class A> struct AttrSetter<void (C::*)(A)>
{
    using Value = std::decay_t<A>;
};
template <class C, class A> struct AttrSetter<void (C::*)(A) noexcept>
{
    using Value = std::decay_t<A>;
};
} // namespace detail

// The attributes one kind of object understands: names (any case) to handlers,
// built once per kind and looked up with one hash probe.
template <class T> class SAttrTable
{
public:
    using Handler = bool (*)(T&, const SAttrCall&);
    struct Entry
    {
        std::initializer_list<const char*> names;
        Handler handler;
    };

    SAttrTable(std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries) {
            for (const char* n : e.names)
                m_handlers.insert(QString::fromLatin1(n).toLower(), e.handler);
        }
    }

    // Nothing when the name is not in the table; otherwise the handler's answer.
    std::optional<bool> Apply(T& target, const SAttrCall& call) const
    {
        const Handler h = m_handlers.value(call.name.toLower(), nullptr);
        if (!h)
            return std::nullopt;
        return h(target, call);
    }

    // --- binders: handlers made from the member they fill ---
    // The value read by the member's type (int, bool, double, QColor,
    // QMargins, QString) is stored in it, then each of After (member
    // functions of T) runs. A malformed value is refused and leaves the
    // member as it was.
    template <auto Member, auto... After> static bool Bind(T& t, const SAttrCall& c)
    {
        using V = typename detail::AttrMember<decltype(Member)>::Value;
        return ApplyAttr<V>(c, [&t](const V& v) {
            t.*Member = v;
            (..., (t.*After)());
        });
    }
    // The same for one element of an array member.
    template <auto Member, int Index> static bool BindAt(T& t, const SAttrCall& c)
    {
        using V = std::remove_extent_t<typename detail::AttrMember<decltype(Member)>::Value>;
        return ApplyAttr<V>(c, [&t](const V& v) { (t.*Member)[Index] = v; });
    }
    // The value handed to setters of a member object, e.g. to one side or
    // two of a QMargins member.
    template <auto Member, auto First, auto... More> static bool BindThrough(T& t, const SAttrCall& c)
    {
        using V = typename detail::AttrSetter<decltype(First)>::Value;
        return ApplyAttr<V>(c, [&t](const V& v) {
            ((t.*Member).*First)(v);
            (..., ((t.*Member).*More)(v));
        });
    }
    // An int member that refuses values below Min as well.
    template <auto Member, int Min, auto... After> static bool BindAtLeast(T& t, const SAttrCall& c)
    {
        const std::optional<int> v = attr::ToInt(c.value);
        if (!v || *v < Min)
            return false;
        t.*Member = *v;
        (..., (t.*After)());
        return true;
    }
    // Checks that the value reads as a V and keeps it nowhere.
    template <class V> static bool Check(T&, const SAttrCall& c) { return ParseAttrValue<V>(c).has_value(); }
    // Accepts any value and changes nothing.
    static bool Ignore(T&, const SAttrCall&) { return true; }

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace toolkit
