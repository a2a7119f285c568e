#pragma once

#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace toolkit {

// One element of a parsed form, menu or table: name, attributes in document
// order, text content and children. Forms are small; a tree keeps templates
// and style merging simple.
class SXmlNode
{
public:
    struct Attr
    {
        QString name;
        QString value;
    };

    QString name;
    QList<Attr> attrs;
    QString text;
    std::vector<std::unique_ptr<SXmlNode>> children;
    int line = 0;

    // Attribute value by name (compared without regard to case); def when absent.
    QString Attribute(QStringView attr, const QString& def = {}) const;
    bool HasAttribute(QStringView attr) const;
    const SXmlNode* Child(QStringView childName) const;

    // Parses a whole document; null (and a logged warning naming source) on malformed XML.
    static std::unique_ptr<SXmlNode> Parse(const QByteArray& data, const QString& source);
    static std::unique_ptr<SXmlNode> Parse(const QString& text, const QString& source);
};

} // namespace toolkit
