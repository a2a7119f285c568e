#pragma once

#include "toolkit/SSkin.h"
#include "toolkit/SValueTables.h"

#include <functional>
#include <memory>
#include <optional>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace toolkit {

class SElement;
class SMsgDispatcher;
class STranslator;
class SXmlNode;

// The toolkit application: resources, value tables, skins, style classes, the
// element and skin factories, the named-id table and the cross-thread message
// dispatcher. Exactly one exists while windows do; create it after QApplication.
class SApplication
{
public:
    using WindowFactory = std::function<SElement*()>;
    using SkinFactory = std::function<std::unique_ptr<SSkinObj>()>;

    SApplication();
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* Instance();

    // --- resources ("TYPE:NAME") ---
    // Roots searched in order; ":/" is always there. A folder path ends with '/'.
    void AddResourceRoot(const QString& root);
    // The resolved path of a resource, empty when it does not exist.
    QString ResourcePath(const QString& name) const;
    bool HasResource(const QString& name) const { return !ResourcePath(name).isEmpty(); }
    // The bytes of a resource; empty (and a logged warning) when missing.
    QByteArray LoadResource(const QString& name) const;
    std::unique_ptr<SXmlNode> LoadXml(const QString& name) const;
    // Images: PNG or SVG (rendered at twice its size for sharp HiDPI drawing).
    QImage LoadImage(const QString& name) const;
    // "ICON_LOGO:16": the icon at that size; "ICON_LOGO": every size there is.
    QIcon LoadIcon(const QString& name) const;

    // --- initial definitions and value tables ---
    // Reads XML_INIT: default font, string/colour/skin tables and style classes.
    bool LoadInit(const QString& name = QStringLiteral("XML_INIT"));
    void LoadStringTable(const SXmlNode& table) { m_strings.Load(table); }
    void LoadColorTable(const SXmlNode& table) { m_colors.Load(table); }
    void LoadSkinTable(const SXmlNode& table);
    void LoadStyles(const SXmlNode& style) { m_styles.Load(style); }
    // The system skins ("SYS_XML_SKIN") when the resources have them.
    bool LoadSystemSkins(const QString& name = QStringLiteral("SYS_XML_SKIN"));

    // Translations by context ("values:translation": <context name=".."><message source=".."
    // translation=".."/>), installed as a translator of the application.
    void LoadTranslations(const SXmlNode& table);
    // QCoreApplication::translate(context, text): the translation, or text itself.
    QString Translate(const QString& context, const QString& text) const;

    SStringTable& Strings() { return m_strings; }
    SColorTable& Colors() { return m_colors; }
    SSkinPool& Skins() { return m_skins; }
    SStylePool& Styles() { return m_styles; }
    const QFont& DefaultFont() const { return m_defaultFont; }
    void SetDefaultFont(const QFont& font);

    // "@string/key" → the text (a missing key is logged and gives the reference
    // itself); any other value is returned as it stands.
    QString ResolveString(const QString& value) const;
    // "@color/name", "#RRGGBB[AA]", "rgb(...)": nothing (logged by the caller) when unusable.
    std::optional<QColor> ParseColor(const QString& value) const;
    SSkinObj* GetSkin(const QString& name) const { return m_skins.Get(name); }

    // --- factories ---
    // Registers an element kind; base names the kind it extends ("activex").
    // An existing entry is kept unless replace is set; the result says whether it was added.
    bool RegisterWindowClass(const QString& kind, WindowFactory factory, const QString& base = {},
                             bool replace = false);
    bool RegisterSkinClass(const QString& kind, SkinFactory factory, const QString& base = {},
                           bool replace = false);
    template <class T>
    bool RegisterWindowClass(const QString& kind, const QString& base = {}, bool replace = false)
    {
        return RegisterWindowClass(
            kind, [] { return static_cast<SElement*>(new T); }, base, replace);
    }
    template <class T>
    bool RegisterSkinClass(const QString& kind, const QString& base = {}, bool replace = false)
    {
        return RegisterSkinClass(
            kind, [] { return std::unique_ptr<SSkinObj>(new T); }, base, replace);
    }
    // A new element of the kind (no parent), or null for an unknown kind.
    SElement* CreateWindowByName(const QString& kind) const;
    std::unique_ptr<SSkinObj> CreateSkinByName(const QString& kind) const;
    // The kind followed by the kinds it extends.
    QStringList WindowClassChain(const QString& kind) const;
    QStringList SkinClassChain(const QString& kind) const;

    // --- named ids ---
    // Element names map to stable ids, handed out in order of first sight.
    int NamedId(const QString& name);
    // Fixes the id of a name (the program's generated table); false when the name has another already.
    bool SetNamedId(const QString& name, int id);
    const QHash<QString, int>& NamedIds() const { return m_namedIds; }

    SMsgDispatcher& Dispatcher() { return *m_dispatcher; }

    // Runs the event loop until Quit; returns the exit code.
    int Run();
    void Quit(int code = 0);

private:
    struct WindowClass
    {
        WindowFactory factory;
        QString base;
    };
    struct SkinClass
    {
        SkinFactory factory;
        QString base;
    };

    void RegisterBuiltins();
    void UseDarkLook();
    void LoadIndex();

    QStringList m_roots;
    QHash<QString, QString> m_index; // "type:name" (lower case) → path
    SStringTable m_strings;
    SColorTable m_colors;
    SSkinPool m_skins;
    SStylePool m_styles;
    QFont m_defaultFont;
    QHash<QString, WindowClass> m_windowClasses; // lower-case kind
    QHash<QString, SkinClass> m_skinClasses;
    QHash<QString, int> m_namedIds;
    int m_nextNamedId = 65536;
    std::unique_ptr<SMsgDispatcher> m_dispatcher;
    std::unique_ptr<STranslator> m_translator;
};

} // namespace toolkit
