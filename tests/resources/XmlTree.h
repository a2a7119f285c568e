/*
 * Parses an XML file into an owned tree of elements that the tests can walk and search.
 * ParseXmlResource streams through QXmlStreamReader. It hangs each start element under the element
 * still open, and each end element moves back to that element's parent. Character data is appended
 * to the open element and trimmed only after the whole file has parsed. Each element owns its
 * children through unique_ptr and keeps a raw pointer to its parent. On a reader error or
 * unbalanced input the root is dropped and only the error text is returned.
 */
#pragma once

// A small read-only element tree over QXmlStreamReader, enough for the tests
// to walk forms, menus and tables.

#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <vector>

struct XmlElement
{
    QString tag;
    QXmlStreamAttributes attributes;
    QString text;
    XmlElement* parent = nullptr;
    std::vector<std::unique_ptr<XmlElement>> children;

    QString attr(const QString& name) const { return attributes.value(name).toString(); }
    bool has(const QString& name) const { return attributes.hasAttribute(name); }

    void walk(const std::function<void(const XmlElement&)>& visit) const
    {
        visit(*this);
        for (const auto& child : children)
            child->walk(visit);
    }

    // Returns the first match in depth-first pre-order. The root is never matched because it has
    // no parent, and once found is set, later matches are ignored.
    const XmlElement* findByName(const QString& name) const
    {
        const XmlElement* found = nullptr;
        walk([&](const XmlElement& e) {
            if (!found && e.parent && e.attr(QStringLiteral("name")) == name)
                found = &e;
        });
        return found;
    }
};

struct XmlDocument
{
    std::unique_ptr<XmlElement> root;
    QString error; // empty when the document is well-formed
};

inline XmlDocument ParseXmlResource(const QString& path)
{
    XmlDocument doc;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        doc.error = QStringLiteral("cannot open ") + path;
        return doc;
    }
    QXmlStreamReader reader(&file);
    XmlElement* current = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto element = std::make_unique<XmlElement>();
            element->tag = reader.name().toString();
            element->attributes = reader.attributes();
            element->parent = current;
            XmlElement* raw = element.get();
            if (current)
                current->children.push_back(std::move(element));
            else
                doc.root = std::move(element);
            current = raw;
        } else if (reader.isEndElement()) {
            // For <a><b/></a>: start a makes it root and current, start b adds it under a, end b
            // returns to a, and end a leaves current null, which the check after the loop
            // requires.
            current = current ? current->parent : nullptr;
        } else if (reader.isCharacters() && current) {
            current->text += reader.text();
        }
    }
    if (reader.hasError()) {
        doc.error = QStringLiteral("%1:%2: %3").arg(path).arg(reader.lineNumber()).arg(reader.errorString());
        doc.root.reset();
    } else if (current != nullptr || !doc.root) {
        doc.error = path + QStringLiteral(": truncated document");
        doc.root.reset();
    } else {
        // walk hands out only const references, so the cast is what lets this pass trim text that
        // was collected together with the whitespace between child tags.
        doc.root->walk([](const XmlElement& e) { const_cast<XmlElement&>(e).text = e.text.trimmed(); });
    }
    return doc;
}
