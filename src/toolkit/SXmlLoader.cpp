/*
 * Builds element trees from parsed form XML. CreateElement makes each element through the
 * application, attaches it to its parent, applies its attributes, builds its children and finishes
 * it. The Find helpers then search a built tree by object name.
 */
#include "toolkit/SXmlLoader.h"

#include "toolkit/SApplication.h"
#include "toolkit/SElement.h"
#include "toolkit/SLog.h"
#include "toolkit/SXmlNode.h"

#include <QWidget>

namespace toolkit {

void SXmlLoader::ApplyAttributes(SElement& element, const SXmlNode& node)
{
    // The name first, so warnings about the rest can say whose they are; then
    // the style class, so the element's own attributes override it.
    const QString name = node.Attribute(u"name");
    if (!name.isEmpty())
        element.SetAttribute(QStringLiteral("name"), name, true);
    const QString cls = node.Attribute(u"class");
    if (!cls.isEmpty())
        element.SetAttribute(QStringLiteral("class"), cls, true);
    for (const auto& a : node.attrs) {
        // Name and class were applied above, and are skipped here in any letter case so they are
        // not set twice.
        if (a.name.compare(u"name", Qt::CaseInsensitive) == 0 ||
            a.name.compare(u"class", Qt::CaseInsensitive) == 0)
            continue;
        // A refused attribute is only logged; loading goes on.
        if (!element.SetAttribute(a.name, a.value, true))
            qCWarning(lcToolkit).noquote() << "form line" << node.line << ":" << node.name << name
                                           << ": attribute" << a.name << "=" << a.value << "not used";
    }
    const QString text = node.text.trimmed();
    // Trimmed text content becomes the text attribute, unless the node also sets text explicitly.
    if (!text.isEmpty() && !node.HasAttribute(u"text"))
        element.SetAttribute(QStringLiteral("text"), text, true);
}

SElement* SXmlLoader::CreateElement(const SXmlNode& node, QWidget* parent)
{
    SApplication* app = SApplication::Instance();
    if (!app) {
        qCWarning(lcToolkit) << "no toolkit application: cannot build forms";
        return nullptr;
    }
    SElement* element = app->CreateWindowByName(node.name);
    if (!element) {
        qCWarning(lcToolkit).noquote()
            << "form line" << node.line << ": unknown element kind" << node.name << node.Attribute(u"name");
        return nullptr;
    }
    QWidget* widget = element->Widget();
    // An SElement parent places the child itself through AddChildWidget, a plain widget with a
    // layout gets it added to that layout, and any other parent only owns it.
    if (parent) {
        widget->setParent(parent);
        if (auto* owner = dynamic_cast<SElement*>(parent))
            owner->AddChildWidget(widget);
        else if (parent->layout())
            parent->layout()->addWidget(widget);
    }
    ApplyAttributes(*element, node);
    element->CreateChildren(node);
    element->OnInitFinished();
    // A non-zero OnCreate result deletes the widget, together with the children just built under
    // it, and the node counts as not made.
    if (const int refused = element->OnCreate(); refused != 0) {
        qCWarning(lcToolkit).noquote() << "form line" << node.line << ":" << node.name << element->GetName()
                                       << "refused creation (" << refused << ")";
        delete widget;
        return nullptr;
    }
    // A child added to an already visible parent stays hidden until it is shown, so it is shown
    // here unless its attributes explicitly hid it.
    const bool explicitlyHidden = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
    if (parent && parent->isVisible() && !explicitlyHidden)
        widget->show();
    return element;
}

int SXmlLoader::CreateChildren(const SXmlNode& node, QWidget* parent)
{
    int made = 0;
    // A failed child is skipped while its siblings are still built; only successes are counted.
    for (const auto& child : node.children) {
        if (CreateElement(*child, parent))
            ++made;
    }
    return made;
}

SElement* SXmlLoader::FindByNameQuiet(const QWidget* root, const QString& name, const QString& kind)
{
    if (!root || name.isEmpty())
        return nullptr;
    // findChildren searches all descendants; the first SElement of the wanted kind wins, and an
    // empty kind matches any.
    const auto found = root->findChildren<QWidget*>(name);
    for (QWidget* w : found) {
        auto* e = dynamic_cast<SElement*>(w);
        if (e && (kind.isEmpty() || e->IsClass(kind)))
            return e;
    }
    return nullptr;
}

SElement* SXmlLoader::FindByName(const QWidget* root, const QString& name, const QString& kind)
{
    if (SElement* e = FindByNameQuiet(root, name, kind))
        return e;
    // A second search without the kind tells a wrong kind apart from a missing element in the
    // warning.
    if (!kind.isEmpty() && FindByNameQuiet(root, name))
        qCWarning(lcToolkit).noquote() << "element" << name << "is not a" << kind;
    else
        qCWarning(lcToolkit).noquote() << "element" << name << "not found";
    return nullptr;
}

} // namespace toolkit
