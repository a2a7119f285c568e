/*
 * Holds the toolkit-wide state of one application: resource roots and their index, the default
 * font, the string, colour, style and skin tables, translations, and the factories of window and
 * skin classes. The constructor records itself as the instance that Instance and ParseColorAttr
 * reach, reads the index of the built-in root and applies the Fusion style with a dark palette.
 * ResourcePath finds a resource by trying the index before probing files under each root; LoadXml,
 * LoadImage and LoadIcon build on it, and LoadInit reads the document that fills the tables. Each
 * factory carries a base name, from which the class chain given to each created element or skin is
 * built.
 */
#include "toolkit/SApplication.h"

#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SElement.h"
#include "toolkit/SLog.h"
#include "toolkit/SMsgDispatcher.h"
#include "toolkit/STranslator.h"
#include "toolkit/SXmlNode.h"

#include <atomic>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>

namespace toolkit {

namespace {
// Set by the constructor and cleared by the destructor; atomic so reading it needs no lock.
std::atomic<SApplication*> g_instance{nullptr};

// Suffixes tried in this order; the empty first entry tries the name as written.
const char* const kExtensions[] = {"", ".xml", ".png", ".svg", ".ico", ".idx"};
} // namespace

SApplication::SApplication() : m_dispatcher(std::make_unique<SMsgDispatcher>())
{
    // The built-in root is always listed; AddResourceRoot puts others in front of it.
    m_roots << QStringLiteral(":/");
    m_defaultFont = QApplication::font();
    // Kept as Qt's font when the description does not parse.
    if (auto f = attr::ToFont(u"face:SimSun,size:14", m_defaultFont))
        m_defaultFont = *f;
    g_instance.store(this);
    RegisterBuiltins();
    LoadIndex();
    UseDarkLook();
}

void SApplication::UseDarkLook()
{
    // What Qt draws by itself (tooltips, scroll bars, drop-down lists, the file
    // dialog) matches the dark forms.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QPalette pal;
    const QColor text(0xCC, 0xCC, 0xCC);
    pal.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, QColor(0x1F, 0x1F, 0x1F));
    pal.setColor(QPalette::AlternateBase, QColor(0x25, 0x25, 0x26));
    pal.setColor(QPalette::ToolTipBase, QColor(0x25, 0x25, 0x26));
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, QColor(0x2D, 0x2D, 0x2D));
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::Highlight, QColor(0x3D, 0x3D, 0x3D));
    pal.setColor(QPalette::HighlightedText, QColor(0xFA, 0xFA, 0xFA));
    pal.setColor(QPalette::PlaceholderText, QColor(0x90, 0x93, 0x99));
    pal.setColor(QPalette::Link, QColor(0x1E, 0x78, 0xD5));
    pal.setColor(QPalette::Light, QColor(0x3D, 0x3D, 0x3D));
    pal.setColor(QPalette::Mid, QColor(0x2A, 0x2D, 0x2E));
    pal.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x16));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(0x6A, 0x6A, 0x6A));
    QApplication::setPalette(pal);
}

SApplication::~SApplication()
{
    // Skins may refer back to the application while they are released.
    m_skins.Clear();
    // Removed from Qt before the unique_ptr destroys it.
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    g_instance.store(nullptr);
}

SApplication* SApplication::Instance()
{
    return g_instance.load();
}

void SApplication::AddResourceRoot(const QString& root)
{
    // A new root goes first, so its entries win over older roots; a known root keeps its place,
    // and the index is rebuilt either way.
    if (!m_roots.contains(root))
        m_roots.prepend(root);
    LoadIndex();
}

void SApplication::LoadIndex()
{
    // Roots are read in list order and the first entry for a key is kept. Keys are "type:name" in
    // lower case: an entry name="Main" path="xml\main.xml" under a UIDEF element in root ":/"
    // gives "uidef:main" mapped to ":/xml/main.xml".
    m_index.clear();
    for (const QString& root : m_roots) {
        QFile file(root + QStringLiteral("uires.idx"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto doc = SXmlNode::Parse(file.readAll(), file.fileName());
        if (!doc)
            continue;
        for (const auto& type : doc->children) {
            for (const auto& entry : type->children) {
                const QString name = entry->Attribute(u"name");
                QString path = entry->Attribute(u"path");
                if (name.isEmpty() || path.isEmpty())
                    continue;
                path.replace(u'\\', u'/');
                const QString key = (type->name + u':' + name).toLower();
                if (!m_index.contains(key))
                    m_index.insert(key, root + path);
            }
        }
    }
}

QString SApplication::ResourcePath(const QString& name) const
{
    if (name.isEmpty())
        return {};
    QString type, leaf = name;
    const qsizetype colon = name.indexOf(u':');
    // colon > 0, so a name that starts with ':' is kept whole and has no type.
    if (colon > 0) {
        type = name.left(colon);
        leaf = name.mid(colon + 1);
    }
    // An index hit counts only when its file exists; otherwise probing goes on.
    if (auto it = m_index.find(name.toLower()); it != m_index.end() && QFileInfo::exists(*it))
        return *it;
    // Without a type the name is also tried as a uidef or xml entry; lowercasing turns the four
    // spellings into two lookups, and these hits skip the existence check.
    if (type.isEmpty()) {
        for (const char* t : {"UIDEF", "XML", "uidef", "xml"}) {
            if (auto it = m_index.find((QLatin1String(t) + u':' + leaf).toLower()); it != m_index.end())
                return *it;
        }
    }
    // For "IMG:logo" the bases are "IMG/logo", "img/logo", "IMG:logo" and "logo", each tried with
    // every suffix.
    QStringList bases;
    if (!type.isEmpty()) {
        bases << type + u'/' + leaf << type.toLower() + u'/' + leaf << name;
    } else {
        bases << leaf << QStringLiteral("UIDEF/") + leaf << QStringLiteral("XML/") + leaf
              << QStringLiteral("uidef/") + leaf << QStringLiteral("xml/") + leaf;
    }
    bases << leaf;
    // Roots form the outer loop, so any match under an earlier root beats every base under a later
    // one.
    for (const QString& root : m_roots) {
        for (const QString& base : bases) {
            for (const char* ext : kExtensions) {
                const QString path = root + base + QLatin1String(ext);
                if (QFileInfo(path).isFile())
                    return path;
            }
        }
    }
    return {};
}

QByteArray SApplication::LoadResource(const QString& name) const
{
    const QString path = ResourcePath(name);
    QFile file(path);
    // A missing path and an unreadable file both warn and give an empty array, which LoadXml
    // treats as not found.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcToolkit).noquote() << "resource" << name << "not found";
        return {};
    }
    return file.readAll();
}

std::unique_ptr<SXmlNode> SApplication::LoadXml(const QString& name) const
{
    const QByteArray data = LoadResource(name);
    if (data.isEmpty())
        return nullptr;
    return SXmlNode::Parse(data, name);
}

QImage SApplication::LoadImage(const QString& name) const
{
    const QString path = ResourcePath(name);
    if (path.isEmpty())
        return {};
    // An SVG is drawn at twice its default size and marked with a pixel ratio of 2, so it keeps
    // its logical size but stays sharp on dense screens.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        const QSize logical = renderer.defaultSize();
        QImage image(logical * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(2.0);
        return image;
    }
    // A sharper twin "NAME@2x" is preferred when the resources carry one.
    const QFileInfo info(path);
    const QString twin =
        info.path() + u'/' + info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
    if (QFileInfo(twin).isFile()) {
        QImage image(twin);
        if (!image.isNull()) {
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    // Null when the file cannot be decoded.
    return QImage(path);
}

QIcon SApplication::LoadIcon(const QString& name) const
{
    QString base = name;
    int size = 0;
    // A trailing ":number" asks for a size: "app:16" gives base "app" and size 16, while in
    // "ICON:app" the part after the colon is not a number and stays in the name.
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon > 0) {
        bool ok = false;
        const int n = name.mid(colon + 1).toInt(&ok);
        if (ok) {
            base = name.left(colon);
            size = n;
        }
    }
    QIcon icon;
    if (size > 0) {
        // Sized variants come first, for size 16: "app_16", "app/16", then "ICON:app_16".
        for (const QString& candidate :
             {base + u'_' + QString::number(size), base + u'/' + QString::number(size),
              QStringLiteral("ICON:") + base + u'_' + QString::number(size)}) {
            const QString path = ResourcePath(candidate);
            if (!path.isEmpty())
                return QIcon(path);
        }
    }
    for (const QString& candidate : {base, QStringLiteral("ICON:") + base}) {
        const QString path = ResourcePath(candidate);
        if (path.isEmpty())
            continue;
        icon = QIcon(path);
        if (size > 0 && !icon.isNull()) {
            // Pick the one size asked for, so a 16 px icon stays a 16 px icon.
            QIcon sized;
            sized.addPixmap(icon.pixmap(size, size));
            return sized;
        }
        return icon;
    }
    // Nothing found leaves the icon empty.
    qCWarning(lcToolkit).noquote() << "icon" << name << "not found";
    return icon;
}

void SApplication::SetDefaultFont(const QFont& font)
{
    m_defaultFont = font;
    // Also made Qt's application font, so widgets without their own font use it.
    QApplication::setFont(font);
}

bool SApplication::LoadInit(const QString& name)
{
    QString found = name;
    // Falls back to the usual init names only when the given one is missing.
    if (!HasResource(found)) {
        for (const QString& alt : {QStringLiteral("uidef:xml_init"), QStringLiteral("UIDEF:XML_INIT"),
                                   QStringLiteral("XML:XML_INIT")}) {
            if (HasResource(alt)) {
                found = alt;
                break;
            }
        }
    }
    auto doc = LoadXml(found);
    if (!doc)
        return false;
    for (const auto& child : doc->children) {
        const QString& tag = child->name;
        if (tag.compare(u"font", Qt::CaseInsensitive) == 0) {
            // value takes a whole description; without it, face and size build one, with size 14
            // when absent.
            QString desc = child->Attribute(u"value");
            if (desc.isEmpty() && child->HasAttribute(u"face"))
                desc = QStringLiteral("face:%1,size:%2")
                           .arg(child->Attribute(u"face"), child->Attribute(u"size", "14"));
            if (auto f = attr::ToFont(desc, m_defaultFont))
                SetDefaultFont(*f);
            else
                qCWarning(lcToolkit).noquote() << "malformed default font" << desc;
            continue;
        }
        const bool isString = tag.compare(u"string", Qt::CaseInsensitive) == 0;
        const bool isColor = tag.compare(u"color", Qt::CaseInsensitive) == 0;
        const bool isSkin = tag.compare(u"skin", Qt::CaseInsensitive) == 0;
        // Children with other tags are skipped.
        if (isString || isColor || isSkin) {
            std::unique_ptr<SXmlNode> external;
            const SXmlNode* table = child.get();
            // src swaps in an external document; when it cannot be loaded the entry is skipped.
            if (child->HasAttribute(u"src")) {
                external = LoadXml(child->Attribute(u"src"));
                table = external.get();
            }
            if (!table)
                continue;
            if (isString)
                m_strings.Load(*table);
            else if (isColor)
                m_colors.Load(*table);
            else
                LoadSkinTable(*table);
        } else if (tag.compare(u"style", Qt::CaseInsensitive) == 0) {
            m_styles.Load(*child);
        }
    }
    // The toolkit's own texts in their contexts, when the resources translate them.
    if (HasResource(QStringLiteral("values:translation"))) {
        if (auto table = LoadXml(QStringLiteral("values:translation")))
            LoadTranslations(*table);
    }
    return true;
}

void SApplication::LoadTranslations(const SXmlNode& table)
{
    // Installed once; later tables are loaded into the same translator.
    if (!m_translator) {
        m_translator = std::make_unique<STranslator>();
        QCoreApplication::installTranslator(m_translator.get());
    }
    m_translator->Load(table);
}

QString SApplication::Translate(const QString& context, const QString& text) const
{
    // Forms without a context are not translated.
    if (context.isEmpty())
        return text;
    // Qt searches the installed translators for the context and gives the text back unchanged when
    // none has it.
    return QCoreApplication::translate(context.toUtf8().constData(), text.toUtf8().constData());
}

bool SApplication::LoadSystemSkins(const QString& name)
{
    QString found;
    // Tries the name as given, then under "XML:".
    for (const QString& candidate : {name, QStringLiteral("XML:") + name}) {
        if (HasResource(candidate)) {
            found = candidate;
            break;
        }
    }
    if (found.isEmpty())
        return false;
    auto doc = LoadXml(found);
    if (!doc)
        return false;
    LoadSkinTable(*doc);
    return true;
}

void SApplication::LoadSkinTable(const SXmlNode& table)
{
    for (const auto& child : table.children) {
        // The element name picks the skin class; attributes it does not use only warn, and the
        // skin is still kept.
        std::unique_ptr<SSkinObj> skin = CreateSkinByName(child->name);
        if (!skin) {
            qCWarning(lcToolkit).noquote() << "unknown skin kind" << child->name << "line" << child->line;
            continue;
        }
        for (const auto& a : child->attrs) {
            if (!skin->SetAttribute(a.name, a.value))
                qCWarning(lcToolkit).noquote() << "skin" << child->Attribute(u"name") << ": attribute"
                                               << a.name << "=" << a.value << "not used";
        }
        skin->OnInitFinished();
        const QString skinName = skin->Name();
        if (skinName.isEmpty()) {
            qCWarning(lcToolkit).noquote() << "skin without a name, line" << child->line;
            continue;
        }
        // Only skins that report a name after initialisation are kept.
        m_skins.Add(skinName, std::shared_ptr<SSkinObj>(std::move(skin)));
    }
}

QString SApplication::ResolveString(const QString& value) const
{
    static const QLatin1String prefix("@string/");
    // The prefix is case-sensitive; an unknown key warns and returns the value unchanged, so
    // "@string/title" stays as written.
    if (!value.startsWith(prefix))
        return value;
    const QString key = value.mid(prefix.size());
    if (auto text = m_strings.Get(key))
        return *text;
    qCWarning(lcToolkit).noquote() << "string" << key << "not found";
    return value;
}

std::optional<QColor> SApplication::ParseColor(const QString& value) const
{
    static const QLatin1String prefix("@color/");
    if (value.startsWith(prefix)) {
        // An unknown reference gives no colour.
        auto c = m_colors.Get(value.mid(prefix.size()));
        if (!c)
            qCWarning(lcToolkit).noquote() << "colour" << value << "not found";
        return c;
    }
    // A literal colour is tried before a bare table name.
    if (auto c = attr::ToColor(value))
        return c;
    // A bare name of the colour table.
    return m_colors.Get(value);
}

std::optional<QColor> ParseColorAttr(const QString& value)
{
    const SApplication* app = SApplication::Instance();
    // Without an application only literal colours parse.
    return app ? app->ParseColor(value) : attr::ToColor(value);
}

bool SApplication::RegisterWindowClass(const QString& kind, WindowFactory factory, const QString& base,
                                       bool replace)
{
    const QString key = kind.toLower();
    // Kinds are case-insensitive; an empty factory, or a known kind without replace, is refused.
    if (!factory || (m_windowClasses.contains(key) && !replace))
        return false;
    // Stored lowercased; an empty base ends the chain.
    m_windowClasses.insert(key, {std::move(factory), base.toLower()});
    return true;
}

bool SApplication::RegisterSkinClass(const QString& kind, SkinFactory factory, const QString& base,
                                     bool replace)
{
    const QString key = kind.toLower();
    if (!factory || (m_skinClasses.contains(key) && !replace))
        return false;
    m_skinClasses.insert(key, {std::move(factory), base.toLower()});
    return true;
}

QStringList SApplication::WindowClassChain(const QString& kind) const
{
    QStringList chain;
    QString k = kind.toLower();
    // If "button" has base "window" and "window" has none, the chain of "Button" is ["button",
    // "window"]; the contains check stops a cycle, and an unregistered base still becomes the last
    // link.
    while (!k.isEmpty() && !chain.contains(k)) {
        chain << k;
        auto it = m_windowClasses.find(k);
        if (it == m_windowClasses.end())
            break;
        k = it->base;
    }
    return chain;
}

QStringList SApplication::SkinClassChain(const QString& kind) const
{
    QStringList chain;
    QString k = kind.toLower();
    while (!k.isEmpty() && !chain.contains(k)) {
        chain << k;
        auto it = m_skinClasses.find(k);
        if (it == m_skinClasses.end())
            break;
        k = it->base;
    }
    return chain;
}

SElement* SApplication::CreateWindowByName(const QString& kind) const
{
    auto it = m_windowClasses.find(kind.toLower());
    if (it == m_windowClasses.end())
        return nullptr;
    SElement* element = it->factory();
    // Every element made by name carries the chain of its kind.
    if (element)
        element->SetClassChain(WindowClassChain(kind));
    return element;
}

std::unique_ptr<SSkinObj> SApplication::CreateSkinByName(const QString& kind) const
{
    auto it = m_skinClasses.find(kind.toLower());
    if (it == m_skinClasses.end())
        return nullptr;
    std::unique_ptr<SSkinObj> skin = it->factory();
    if (skin)
        skin->SetClassChain(SkinClassChain(kind));
    return skin;
}

int SApplication::NamedId(const QString& name)
{
    auto it = m_namedIds.find(name);
    if (it != m_namedIds.end())
        return *it;
    // A name seen for the first time gets the next free number; the same name always returns the
    // same id.
    const int id = m_nextNamedId++;
    m_namedIds.insert(name, id);
    return id;
}

bool SApplication::SetNamedId(const QString& name, int id)
{
    auto it = m_namedIds.find(name);
    // A known name accepts only its own id. A new one moves the counter past it: SetNamedId("ok",
    // 50) makes the next new name get at least 51.
    if (it != m_namedIds.end())
        return *it == id;
    m_namedIds.insert(name, id);
    m_nextNamedId = qMax(m_nextNamedId, id + 1);
    return true;
}

int SApplication::Run()
{
    // Blocks until Quit ends the event loop.
    return QApplication::exec();
}

void SApplication::Quit(int code)
{
    QApplication::exit(code);
}

} // namespace toolkit
