/*
 * Turns an XML document, given as bytes or text, into a tree of SXmlNode objects, and answers
 * lookups on one node. Both Parse overloads wrap the input in a QXmlStreamReader and pass it to
 * ParseReader. ParseReader walks the tokens once and keeps a stack of open elements: each start
 * tag becomes a child of the node on top of the stack, or the root when the stack is empty.
 * Attribute, HasAttribute and Child compare names without regard to case and return the first
 * match in document order. A malformed document, or one without any element, yields null after a
 * warning naming the source.
 */
#include "toolkit/SXmlNode.h"

#include "toolkit/SLog.h"

#include <QXmlStreamReader>

namespace toolkit {

// Linear scan where the first match wins: with attributes x="1" and X="2", Attribute(u"x") returns
// "1".
QString SXmlNode::Attribute(QStringView attr, const QString& def) const
{
    for (const Attr& a : attrs) {
        if (a.name.compare(attr, Qt::CaseInsensitive) == 0)
            return a.value;
    }
    return def;
}

bool SXmlNode::HasAttribute(QStringView attr) const
{
    for (const Attr& a : attrs) {
        if (a.name.compare(attr, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Only direct children are searched, not deeper descendants; the returned pointer lives as long as
// this node owns the child.
const SXmlNode* SXmlNode::Child(QStringView childName) const
{
    for (const auto& c : children) {
        if (c->name.compare(childName, Qt::CaseInsensitive) == 0)
            return c.get();
    }
    return nullptr;
}

namespace {

// The stack holds raw pointers into the tree being built, while ownership stays with root and each
// parent's children vector, so popping never frees a node.
std::unique_ptr<SXmlNode> ParseReader(QXmlStreamReader& reader, const QString& source)
{
    std::unique_ptr<SXmlNode> root;
    std::vector<SXmlNode*> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_unique<SXmlNode>();
            node->name = reader.name().toString();
            node->line = static_cast<int>(reader.lineNumber());
            const auto attributes = reader.attributes();
            node->attrs.reserve(attributes.size());
            for (const auto& a : attributes)
                node->attrs.append({a.qualifiedName().toString(), a.value().toString()});
            // Taken before the unique_ptr is moved into the tree, because node is empty after the
            // move.
            SXmlNode* raw = node.get();
            if (stack.empty()) {
                // A second top-level element: after raiseError, atEnd() is true, so the loop
                // stops; the new node is freed when this case's scope ends.
                if (root) {
                    reader.raiseError(QStringLiteral("more than one root element"));
                    break;
                }
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            // Guarded so an unbalanced end tag cannot pop an empty stack.
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text goes to the innermost open element, and whitespace-only runs are skipped, so
            // indentation never reaches text. Runs split by a child are joined: <a>x<b/>y</a>
            // gives a.text "xy".
            if (!stack.empty() && !reader.isWhitespace())
                stack.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // When no root was built the message says "no element", even if the reader also failed; a root
    // with a later error is discarded whole.
    if (reader.hasError() || !root) {
        qCWarning(lcToolkit).noquote() << "malformed XML in" << source << "line" << reader.lineNumber() << ":"
                                       << (root ? reader.errorString() : QStringLiteral("no element"));
        return nullptr;
    }
    return root;
}

} // namespace

std::unique_ptr<SXmlNode> SXmlNode::Parse(const QByteArray& data, const QString& source)
{
    QXmlStreamReader reader(data);
    return ParseReader(reader, source);
}

std::unique_ptr<SXmlNode> SXmlNode::Parse(const QString& text, const QString& source)
{
    QXmlStreamReader reader(text);
    return ParseReader(reader, source);
}

} // namespace toolkit
