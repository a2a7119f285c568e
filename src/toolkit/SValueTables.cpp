/*
 * Reads resource tables of strings, colours and style classes into hashes keyed by name; each Load
 * adds to its table, and a repeated key replaces the earlier value.
 */
#include "toolkit/SValueTables.h"

#include "toolkit/SAttrParse.h"
#include "toolkit/SLog.h"
#include "toolkit/SXmlNode.h"

namespace toolkit {

namespace {

// An entry is <key value=".."/>, <item|string|color name="key" value=".."/>, or text content.
bool EntryOf(const SXmlNode& node, QString& key, QString& value)
{
    // The name attribute is the key only on item, string and color tags: <string name="ok"
    // value="OK"/> keys "ok", and so does <ok>OK</ok> through its tag.
    const bool generic = node.HasAttribute(u"name") &&
                         (node.name == u"item" || node.name == u"string" || node.name == u"color");
    key = generic ? node.Attribute(u"name") : node.name;
    // A value attribute wins over text content, even when it is empty.
    value = node.HasAttribute(u"value") ? node.Attribute(u"value") : node.text;
    return !key.isEmpty();
}

QString Unescape(QString text)
{
    // Only the two-character sequences \n and \t are turned into a line break and a tab.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return text;
}

} // namespace

void SStringTable::Load(const SXmlNode& table)
{
    for (const auto& child : table.children) {
        QString key, value;
        if (EntryOf(*child, key, value))
            m_texts.insert(key, Unescape(value));
    }
}

std::optional<QString> SStringTable::Get(const QString& key) const
{
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        return std::nullopt;
    return *it;
}

void SColorTable::Load(const SXmlNode& table)
{
    for (const auto& child : table.children) {
        QString key, value;
        if (!EntryOf(*child, key, value))
            continue;
        // A malformed colour is logged and skipped, so any earlier value under that key stays.
        if (auto c = attr::ToColor(value))
            m_colors.insert(key, *c);
        else
            qCWarning(lcToolkit).noquote() << "colour" << key << "has a malformed value" << value;
    }
}

std::optional<QColor> SColorTable::Get(const QString& name) const
{
    auto it = m_colors.find(name);
    if (it == m_colors.end())
        return std::nullopt;
    return *it;
}

void SStylePool::Load(const SXmlNode& style)
{
    for (const auto& child : style.children) {
        const QString name = child->name == u"class" ? child->Attribute(u"name") : child->name;
        if (name.isEmpty())
            continue;
        QList<Attr> attrs;
        for (const auto& a : child->attrs) {
            // Only a class element drops its name attribute, matched in any letter case; other
            // tags keep every attribute.
            if (child->name == u"class" && a.name.compare(u"name", Qt::CaseInsensitive) == 0)
                continue;
            attrs.append({a.name, a.value});
        }
        // A later class of the same name replaces the whole attribute list, not single attributes.
        m_classes.insert(name, std::move(attrs));
    }
}

const QList<SStylePool::Attr>* SStylePool::Get(const QString& name) const
{
    auto it = m_classes.find(name);
    // The pointer points into the hash, so it stays valid only until the next Load or Set.
    return it == m_classes.end() ? nullptr : &*it;
}

} // namespace toolkit
