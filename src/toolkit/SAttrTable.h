#pragma once

#include <initializer_list>
#include <optional>
#include <QHash>
#include <QString>

namespace toolkit {

// One attribute being applied: its name as written, its value and whether the
// form is still loading (no relayout then).
struct SAttrCall
{
    const QString& name;
    const QString& value;
    bool loading;
};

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

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace toolkit
