#pragma once

#include <QString>

class QWidget;

namespace toolkit {

class SElement;
class SXmlNode;

// Builds elements from form XML and finds them again by name.
class SXmlLoader
{
public:
    // Creates the element of node with its subtree as a child of parent (added
    // to the parent's layout). Null, with a logged warning, for an unknown kind
    // or an element that refuses creation; its subtree is skipped.
    static SElement* CreateElement(const SXmlNode& node, QWidget* parent);
    // Applies the node's attributes (its style class first) and text.
    static void ApplyAttributes(SElement& element, const SXmlNode& node);
    // Builds every child element of node into parent; returns how many were made.
    static int CreateChildren(const SXmlNode& node, QWidget* parent);
    // A descendant of root by name and optional kind; null and a warning when missing.
    static SElement* FindByName(const QWidget* root, const QString& name, const QString& kind = {});
    // The same without the warning, for code that only probes.
    static SElement* FindByNameQuiet(const QWidget* root, const QString& name, const QString& kind = {});
};

} // namespace toolkit
