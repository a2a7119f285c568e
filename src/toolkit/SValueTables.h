#pragma once

#include <optional>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

namespace toolkit {

class SXmlNode;

// Key → text of "values:string". "\n" in a text is a line break.
class SStringTable
{
public:
    // Adds the entries of a <string> table: <key value=".."/>, <string name=".." value=".."/> or text.
    void Load(const SXmlNode& table);
    void Set(const QString& key, const QString& text) { m_texts.insert(key, text); }
    std::optional<QString> Get(const QString& key) const;
    qsizetype Count() const { return m_texts.size(); }

private:
    QHash<QString, QString> m_texts;
};

// Name → colour of "values:color".
class SColorTable
{
public:
    void Load(const SXmlNode& table);
    void Set(const QString& name, const QColor& color) { m_colors.insert(name, color); }
    std::optional<QColor> Get(const QString& name) const;
    qsizetype Count() const { return m_colors.size(); }

private:
    QHash<QString, QColor> m_colors;
};

// Style classes: a class name → attributes applied before an element's own.
class SStylePool
{
public:
    struct Attr
    {
        QString name;
        QString value;
    };
    // Adds every <class name=".."/> (or any child element, its tag the name) of a <style>.
    void Load(const SXmlNode& style);
    const QList<Attr>* Get(const QString& name) const;
    void Set(const QString& name, QList<Attr> attrs) { m_classes.insert(name, std::move(attrs)); }

private:
    QHash<QString, QList<Attr>> m_classes;
};

} // namespace toolkit
