/*
 * Checks the program's built-in resource files against tables written out in this test. The
 * fixture parses each XML resource once, caches the parsed document for the whole run and hands
 * out its root element; helpers turn value tables into key-to-value maps, two skin tables into one
 * name-to-element map, and collect the style class names a form can use. The tests walk these
 * trees to check that every file parses, named elements exist with their tags, behaviour-carrying
 * attributes hold their values, every reference resolves, and the string, colour, skin, menu and
 * named-id tables match their expected rows. SetUpTestSuite initialises the resources before any
 * lookup.
 */
#include "resources/DeskloomResources.h"
#include "resources/NamedIds.h"

#include "XmlTree.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The resource files are checked against the tables the program relies on:
// forms and their named elements, menus and command ids, strings, skins with
// their image sizes and state counts, and the named-id table.

namespace {

// Forms the tests walk, as folder/name; ResourceFile turns each into a path such as
// ":/LAYOUT/XML_MAINWND.xml". There are 14, thirteen forms and the system message box.
const char* const kForms[] = {
    "LAYOUT/XML_MAINWND",         "LAYOUT/XML_TREESERVERDLG",  "LAYOUT/XML_SERVERDLG",
    "LAYOUT/XML_GROUPDLG",        "LAYOUT/XML_MSGASKCLOSEDLG", "LAYOUT/XML_ABOUTDLG",
    "LAYOUT/XML_TOAST",           "LAYOUT/XML_TOOLTIP",        "LAYOUT/XML_FULLDLG",
    "LAYOUT/XML_TOOLBARWND",      "LAYOUT/XML_IMPORTDATADLG",  "LAYOUT/XML_TEAMSOURCEDLG",
    "LAYOUT/XML_TEAMPASSWORDDLG", "XML/SYS_XML_MSGBOX"};

// Joins ":/", the name and the extension, so "SMENU/menu_tray" becomes ":/SMENU/menu_tray.xml".
QString ResourceFile(const QString& typeAndName, const char* ext = ".xml")
{
    return QStringLiteral(":/") + typeAndName + QLatin1String(ext);
}

class Resources : public testing::Test
{
protected:
    // Runs once before the suite so that the ":/" paths every test opens are there.
    static void SetUpTestSuite() { InitDeskloomResources(); }

    // Parsed documents are cached by name for the life of the process, so returned references stay
    // valid across tests and each file is parsed once. A document that failed to parse stays
    // cached, adds a test failure on every load, and yields one shared empty element so callers
    // can keep walking without a null check.
    static const XmlElement& Load(const QString& typeAndName)
    {
        static QMap<QString, std::shared_ptr<XmlDocument>> cache;
        auto& doc = cache[typeAndName];
        if (!doc)
            doc = std::make_shared<XmlDocument>(ParseXmlResource(ResourceFile(typeAndName)));
        if (!doc->root) {
            ADD_FAILURE() << doc->error.toStdString();
            static const XmlElement empty;
            return empty;
        }
        return *doc->root;
    }

    // key -> value of a value table such as values/string (tag = key).
    static QMap<QString, QString> Table(const QString& typeAndName)
    {
        // A later child with the same tag replaces an earlier one, since QMap::insert overwrites.
        QMap<QString, QString> out;
        for (const auto& child : Load(typeAndName).children)
            out.insert(child->tag, child->attr(QStringLiteral("value")));
        return out;
    }

    // name -> skin element of the program's and the system skin tables.
    static QMap<QString, const XmlElement*> Skins()
    {
        // The system table is read second, so a system skin sharing a name with a program skin
        // replaces it; the pointers stay valid because Load's cache keeps the documents alive.
        QMap<QString, const XmlElement*> out;
        for (const char* table : {"values/skin", "XML/SYS_XML_SKIN"})
            for (const auto& child : Load(QLatin1String(table)).children)
                out.insert(child->attr(QStringLiteral("name")), child.get());
        return out;
    }

    // A class attribute can resolve against the shared initial definitions or against classes
    // declared in the form itself, so both are collected.
    static QSet<QString> StyleClasses(const XmlElement& form)
    {
        QSet<QString> out;
        const auto collect = [&out](const XmlElement& root) {
            root.walk([&out](const XmlElement& e) {
                if (e.tag == u"class")
                    out.insert(e.attr(QStringLiteral("name")));
            });
        };
        collect(Load(QStringLiteral("uidef/xml_init")));
        collect(form);
        return out;
    }
};

// Calls the initialiser twice more after SetUpTestSuite and checks a resource is still reachable.
TEST_F(Resources, InitialisingTwiceIsHarmless)
{
    InitDeskloomResources();
    InitDeskloomResources();
    EXPECT_TRUE(QFile::exists(ResourceFile(QStringLiteral("LAYOUT/XML_MAINWND"))));
}

// Counts every .xml file under the five folders, so adding or removing a resource file fails this
// test until the expected count changes.
TEST_F(Resources, EveryXmlResourceIsWellFormed)
{
    int count = 0;
    for (const char* dir : {":/LAYOUT", ":/XML", ":/SMENU", ":/values", ":/uidef"}) {
        QDirIterator it(QLatin1String(dir), {QStringLiteral("*.xml")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            const XmlDocument doc = ParseXmlResource(path);
            EXPECT_TRUE(doc.root) << doc.error.toStdString();
            ++count;
        }
    }
    // 13 forms, 3 system resources, 4 menus, 4 tables, XML_INIT
    EXPECT_EQ(count, 25);
    // Each form in kForms must also exist on its own, whatever the total.
    for (const char* form : kForms)
        EXPECT_TRUE(QFile::exists(ResourceFile(QLatin1String(form)))) << form;
}

TEST_F(Resources, MalformedXmlIsReportedNotAccepted)
{
    // The checker itself must tell a broken form from a good one.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each row is written over the same file and parsed: a good form, an unclosed element, a
    // repeated attribute, a missing end tag and an empty file.
    const struct
    {
        const char* text;
        bool ok;
    } rows[] = {{"<SOUI><root/></SOUI>", true},
                {"<SOUI><root></SOUI>", false},
                {"<SOUI><root a=\"1\" a=\"2\"/></SOUI>", false},
                {"<SOUI><root/>", false},
                {"", false}};
    for (const auto& row : rows) {
        QFile f(dir.filePath(QStringLiteral("form.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.text);
        f.close();
        // Only whether a root came back is compared; the error text is not.
        EXPECT_EQ(bool(ParseXmlResource(f.fileName()).root), row.ok) << row.text;
    }
}

// One expected element: the form it lives in, without the "LAYOUT/" prefix, its name attribute and
// its tag.
struct NamedElement
{
    const char* form;
    const char* name;
    const char* kind;
};

// Every element the windows look up (and the named ones nobody looks up).
const NamedElement kNamedElements[] = {
    {"XML_MAINWND", "caption_title", "caption"},
    {"XML_MAINWND", "btn_about", "imgbtn"},
    {"XML_MAINWND", "btn_min", "imgbtn"},
    {"XML_MAINWND", "btn_max", "imgbtn"},
    {"XML_MAINWND", "btn_restore", "imgbtn"},
    {"XML_MAINWND", "btn_close", "imgbtn"},
    {"XML_MAINWND", "line_1", "window"},
    {"XML_MAINWND", "line_2", "window"},
    {"XML_MAINWND", "wnd_body", "window"},
    {"XML_MAINWND", "wnd_tool", "window"},
    {"XML_MAINWND", "sc_pane", "splitcol"},
    {"XML_MAINWND", "pane_left", "pane"},
    {"XML_MAINWND", "pane_right", "pane"},
    {"XML_MAINWND", "ibtn_titleadd", "imgbtn"},
    {"XML_MAINWND", "tab_left", "tabctrl"},
    {"XML_MAINWND", "imgbtn_addgroup", "imgbtn"},
    {"XML_MAINWND", "btn_addgroup", "button"},
    {"XML_MAINWND", "tree_server", "treectrl"},
    {"XML_MAINWND", "edit_search", "edit"},
    {"XML_MAINWND", "tgl_left_expand", "toggle"},
    {"XML_MAINWND", "btn_popup_treesvr", "button"},
    {"XML_MAINWND", "chrometab_rdpdesk", "chromeTabCtrl"},
    {"XML_MAINWND", "ibtn_titlemenu", "imgbtn"},
    {"XML_MAINWND", "wnd_full_right", "window"},
    {"XML_MAINWND", "ibtn_min", "imgbtn"},
    {"XML_MAINWND", "ibtn_restore", "imgbtn"},
    {"XML_MAINWND", "ibtn_close", "imgbtn"},
    {"XML_MAINWND", "tab_right", "tabctrl"},
    {"XML_MAINWND", "tab_rdpdesk", "tabctrl"},
    {"XML_MAINWND", "tt_bar_version", "text"},
    {"XML_MAINWND", "tt_bar_state", "text"},
    {"XML_MAINWND", "link_qq", "link"},
    {"XML_MAINWND", "link_qq_group", "link"},
    {"XML_MAINWND", "tray_001", "shellnotifyicon"},
    {"XML_TREESERVERDLG", "tog_titleexpand", "toggle"},
    {"XML_TREESERVERDLG", "ibtn_titlealpha", "imgbtn"},
    {"XML_TREESERVERDLG", "ibtn_titleadd", "imgbtn"},
    {"XML_TREESERVERDLG", "ibtn_titleclose", "imgbtn"},
    {"XML_TREESERVERDLG", "tab_left", "tabctrl"},
    {"XML_TREESERVERDLG", "tree_server", "treectrl"},
    {"XML_TREESERVERDLG", "edit_search", "edit"},
    {"XML_TREESERVERDLG", "imgbtn_addgroup", "imgbtn"},
    {"XML_TREESERVERDLG", "btn_addgroup", "button"},
    {"XML_TREESERVERDLG", "win_alpha", "window"},
    {"XML_TREESERVERDLG", "text_alpha", "text"},
    {"XML_TREESERVERDLG", "slider_alpha", "sliderbar"},
    {"XML_SERVERDLG", "tt_title", "text"},
    {"XML_SERVERDLG", "cbx_group", "combobox"},
    {"XML_SERVERDLG", "edit_servername", "edit"},
    {"XML_SERVERDLG", "edit_serverip", "edit"},
    {"XML_SERVERDLG", "edit_serverport", "edit"},
    {"XML_SERVERDLG", "edit_serveraccount", "edit"},
    {"XML_SERVERDLG", "check_rememberaccount", "check"},
    {"XML_SERVERDLG", "edit_serverpassword", "edit"},
    {"XML_SERVERDLG", "cbx_serversize", "combobox"},
    {"XML_SERVERDLG", "tab_resolution", "tabctrl"},
    {"XML_SERVERDLG", "edit_serverwidth", "edit"},
    {"XML_SERVERDLG", "edit_serverheight", "edit"},
    {"XML_SERVERDLG", "radio_serverdeskzoomno", "radio"},
    {"XML_SERVERDLG", "radio_serverdeskzoomequal", "radio"},
    {"XML_SERVERDLG", "radio_serverdeskzoomtitl", "radio"},
    {"XML_SERVERDLG", "radio_serverdeskrealtime", "radio"},
    {"XML_SERVERDLG", "radio_serverdeskfixed", "radio"},
    {"XML_SERVERDLG", "img_serverdeskzoomno", "img"},
    {"XML_SERVERDLG", "img_serverdeskzoomequal", "img"},
    {"XML_SERVERDLG", "img_serverdeskzoomtitl", "img"},
    {"XML_SERVERDLG", "img_serverdeskrealtime", "img"},
    {"XML_SERVERDLG", "img_serverdeskfixed", "img"},
    {"XML_SERVERDLG", "check_redirectdrives", "check"},
    {"XML_SERVERDLG", "but_save", "button"},
    {"XML_SERVERDLG", "but_cancel", "button"},
    {"XML_SERVERDLG", "btn_close", "imgbtn"},
    {"XML_GROUPDLG", "tt_title", "text"},
    {"XML_GROUPDLG", "edit_name", "edit"},
    {"XML_GROUPDLG", "but_save", "button"},
    {"XML_GROUPDLG", "but_cancel", "button"},
    {"XML_GROUPDLG", "btn_close", "imgbtn"},
    {"XML_IMPORTDATADLG", "tt_title", "text"},
    {"XML_IMPORTDATADLG", "tab_import", "tabctrl"},
    {"XML_IMPORTDATADLG", "cbx_import_group", "combobox"},
    {"XML_IMPORTDATADLG", "edit_import_group", "edit"},
    {"XML_IMPORTDATADLG", "edit_import_server", "edit"},
    {"XML_IMPORTDATADLG", "edit_import_data", "edit"},
    {"XML_IMPORTDATADLG", "but_import_group", "button"},
    {"XML_IMPORTDATADLG", "but_import_server", "button"},
    {"XML_IMPORTDATADLG", "but_import_data", "button"},
    {"XML_IMPORTDATADLG", "but_import", "button"},
    {"XML_IMPORTDATADLG", "but_cancel", "button"},
    {"XML_IMPORTDATADLG", "btn_close", "imgbtn"},
    {"XML_IMPORTDATADLG", "win_loading", "window"},
    {"XML_IMPORTDATADLG", "img_loading", "img"},
    {"XML_IMPORTDATADLG", "wnd_txt", "window"},
    {"XML_IMPORTDATADLG", "txt_loading", "text"},
    {"XML_IMPORTDATADLG", "edit_import_other", "edit"},
    {"XML_IMPORTDATADLG", "but_import_other", "button"},
    {"XML_IMPORTDATADLG", "but_import_read", "button"},
    {"XML_IMPORTDATADLG", "edit_import_filepwd", "edit"},
    {"XML_IMPORTDATADLG", "text_import_summary", "text"},
    {"XML_IMPORTDATADLG", "tree_import_preview", "treectrl"},
    {"XML_IMPORTDATADLG", "edit_import_account", "edit"},
    {"XML_IMPORTDATADLG", "edit_import_password", "edit"},
    {"XML_MSGASKCLOSEDLG", "msgtitle", "text"},
    {"XML_MSGASKCLOSEDLG", "msgtext", "text"},
    {"XML_MSGASKCLOSEDLG", "radio_hide", "radio"},
    {"XML_MSGASKCLOSEDLG", "radio_exit", "radio"},
    {"XML_MSGASKCLOSEDLG", "check_tipno", "check"},
    {"XML_MSGASKCLOSEDLG", "btn_ok", "button"},
    {"XML_MSGASKCLOSEDLG", "but_cancel", "button"},
    {"XML_MSGASKCLOSEDLG", "btn_close", "imgbtn"},
    {"XML_ABOUTDLG", "msgtitle", "text"},
    {"XML_ABOUTDLG", "text_version", "text"},
    {"XML_ABOUTDLG", "btn_close", "imgbtn"},
    {"XML_TOAST", "ico_toast", "img"},
    {"XML_TOAST", "txt_tip", "text"},
    {"XML_TOOLTIP", "txt_tip", "text"},
    {"XML_FULLDLG", "wnd_fullhost", "window"},
    {"XML_TOOLBARWND", "tt_title", "text"},
    {"XML_TOOLBARWND", "ibtn_close", "imgbtn"},
};

// Each name is found with findByName and its tag compared with the expected kind; a missing name
// ends the test at once because ASSERT_NE returns. The message box lives under "XML/", not
// "LAYOUT/", so it is checked apart, for names only.
TEST_F(Resources, EveryNamedElementExistsWithItsKind)
{
    for (const auto& row : kNamedElements) {
        const XmlElement& form = Load(QStringLiteral("LAYOUT/") + QLatin1String(row.form));
        const XmlElement* e = form.findByName(QLatin1String(row.name));
        ASSERT_NE(e, nullptr) << row.form << " has no " << row.name;
        EXPECT_EQ(e->tag.toStdString(), row.kind) << row.form << " " << row.name;
    }
    const XmlElement& box = Load(QStringLiteral("XML/SYS_XML_MSGBOX"));
    for (const char* name :
         {"msgtitle", "msgtext", "msgicon", "btnSwitch", "button1st", "button2nd", "button3rd"})
        EXPECT_NE(box.findByName(QLatin1String(name)), nullptr) << name;
}

// One expected value in a form; a null attribute compares the element's text instead.
struct Attribute
{
    const char* form;
    const char* element; // nullptr: the window attributes of the document element
    const char* attribute;
    const char* value;
};

// Values the windows' behaviour depends on (ranges, ids, selections, sizes).
const Attribute kAttributes[] = {
    {"XML_MAINWND", nullptr, "minSize", "990,500"},
    {"XML_MAINWND", nullptr, "margin", "8,8,8,8"},
    {"XML_MAINWND", "btn_close", "pos", "-46,1"},
    {"XML_MAINWND", "btn_restore", "pos", "-91,1"},
    {"XML_MAINWND", "sc_pane", "sepSize", "5"},
    {"XML_MAINWND", "pane_left", "idealSize", "200"},
    {"XML_MAINWND", "pane_left", "minSize", "35"},
    {"XML_MAINWND", "pane_right", "minSize", "150"},
    {"XML_MAINWND", "wnd_body", "padding", "5,5,5,5"},
    {"XML_MAINWND", "tree_server", "rightClickSel", "1"},
    {"XML_MAINWND", "tree_server", "iconSkin", "_skin.user.treeico"},
    {"XML_MAINWND", "chrometab_rdpdesk", "enableDrag", "0"},
    {"XML_MAINWND", "tray_001", "icons", "ICON_LOGO:16"},
    {"XML_TREESERVERDLG", nullptr, "minSize", "180,25"},
    {"XML_TREESERVERDLG", "slider_alpha", "min", "0"},
    {"XML_TREESERVERDLG", "slider_alpha", "max", "60"},
    {"XML_TREESERVERDLG", "text_alpha", nullptr, "90"},
    {"XML_SERVERDLG", "cbx_group", "curSel", "2"},
    {"XML_SERVERDLG", "cbx_serversize", "curSel", "3"},
    {"XML_SERVERDLG", "edit_serverport", "number", "1"},
    {"XML_SERVERDLG", "edit_serverpassword", "password", "1"},
    {"XML_SERVERDLG", "edit_serverwidth", "readOnly", "1"},
    {"XML_SERVERDLG", "check_rememberaccount", "checked", "1"},
    {"XML_SERVERDLG", "check_redirectdrives", "checked", "0"},
    {"XML_SERVERDLG", "radio_serverdeskzoomno", "checked", "1"},
    {"XML_SERVERDLG", "radio_serverdeskrealtime", "checked", "1"},
    {"XML_SERVERDLG", "img_serverdeskfixed", "trackMouseEvent", "1"},
    {"XML_IMPORTDATADLG", "tab_import", "curSel", "0"},
    {"XML_IMPORTDATADLG", "img_loading", "skin", "_skin.user.loading"},
    {"XML_IMPORTDATADLG", "win_loading", "colorBkgnd", "#1F1F1FDA"},
    {"XML_MSGASKCLOSEDLG", "btn_ok", "pos", "|-100,10,|-10,-10"},
    {"XML_MSGASKCLOSEDLG", "radio_hide", "checked", "1"},
    {"XML_MSGASKCLOSEDLG", "msgtext", "maxWidth", "300"},
    {"XML_ABOUTDLG", "text_version", nullptr, "当前版本：0.0.0"},
    {"XML_TOAST", "txt_tip", "maxWidth", "500"},
    {"XML_TOOLTIP", "txt_tip", "maxWidth", "360"},
    {"XML_TOOLBARWND", nullptr, "minSize", "100,25"},
    {"XML_TOOLBARWND", "ibtn_close", "tip", "退出全屏"},
};

// A null element tests the form's root; in the failure message the nulls print as "window" and
// "text".
TEST_F(Resources, BehaviourCarryingAttributesHaveTheirValues)
{
    for (const auto& row : kAttributes) {
        const XmlElement& form = Load(QStringLiteral("LAYOUT/") + QLatin1String(row.form));
        const XmlElement* e = row.element ? form.findByName(QLatin1String(row.element)) : &form;
        ASSERT_NE(e, nullptr) << row.form << " " << row.element;
        const QString actual = row.attribute ? e->attr(QLatin1String(row.attribute)) : e->text;
        EXPECT_EQ(actual.toStdString(), row.value)
            << row.form << " " << (row.element ? row.element : "window") << " "
            << (row.attribute ? row.attribute : "text");
    }
}

// Every tabctrl in every form must have tabHeight "0" except the one named tab_import, which must
// have "28".
TEST_F(Resources, PageSwitchersHaveNoHeadersExceptTheImportTabs)
{
    for (const char* form : kForms) {
        Load(QLatin1String(form)).walk([&](const XmlElement& e) {
            if (e.tag != u"tabctrl")
                return;
            const QString name = e.attr(QStringLiteral("name"));
            const QString expected = name == u"tab_import" ? QStringLiteral("28") : QStringLiteral("0");
            EXPECT_EQ(e.attr(QStringLiteral("tabHeight")), expected) << form << " " << name.toStdString();
        });
    }
}

TEST_F(Resources, MainWindowStartsInTheNormalLayout)
{
    // Only what the window modes show on demand starts hidden; the title bar,
    // tree pane, tab row, lines and status bar are the normal layout.
    const XmlElement& main = Load(QStringLiteral("LAYOUT/XML_MAINWND"));
    // An element counts as hidden when either its display or its visible attribute is "0".
    const auto hidden = [](const XmlElement* e) {
        return e->attr(QStringLiteral("display")) == u"0" || e->attr(QStringLiteral("visible")) == u"0";
    };
    for (const char* name : {"btn_restore", "btn_popup_treesvr", "wnd_full_right"})
        EXPECT_TRUE(hidden(main.findByName(QLatin1String(name)))) << name;
    for (const char* name :
         {"caption_title", "line_1", "line_2", "wnd_tool", "pane_left", "tgl_left_expand"}) {
        // Walks from the element up through every parent, so a hidden ancestor fails the check as
        // well as the element itself.
        for (const XmlElement* e = main.findByName(QLatin1String(name)); e; e = e->parent)
            EXPECT_FALSE(hidden(e)) << name << " inside " << e->tag.toStdString();
    }
    // Panels of other forms that must also start hidden: win_alpha in the tree server form, and
    // win_loading and wnd_txt in the import form.
    for (const auto& [form, name] : {std::pair{"XML_TREESERVERDLG", "win_alpha"},
                                     {"XML_IMPORTDATADLG", "win_loading"},
                                     {"XML_IMPORTDATADLG", "wnd_txt"}})
        EXPECT_TRUE(
            hidden(Load(QStringLiteral("LAYOUT/") + QLatin1String(form)).findByName(QLatin1String(name))));
}

// Every reference a form, menu or style makes must resolve in the tables.
TEST_F(Resources, EveryStringSkinClassAndColourReferenceResolves)
{
    const QMap<QString, QString> strings = Table(QStringLiteral("values/string"));
    const QMap<QString, QString> colours = Table(QStringLiteral("values/color"));
    const QMap<QString, const XmlElement*> skins = Skins();
    // Accepts "#RRGGBB", "#RRGGBBAA", or rgb(...) and rgba(...) with only digits, commas and
    // spaces inside; "#FFF" or a colour name fails.
    const QRegularExpression colourSyntax(
        QStringLiteral("^(#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?|rgba?\\([0-9, ]+\\))$"));

    // All forms, the edit menu, the initial definitions and the four menus are scanned.
    QStringList documents;
    for (const char* form : kForms)
        documents << QLatin1String(form);
    documents << QStringLiteral("XML/SYS_XML_EDITMENU") << QStringLiteral("uidef/xml_init");
    for (const char* menu : {"menu_addgroup", "menu_group", "menu_more", "menu_tray"})
        documents << QStringLiteral("SMENU/") + QLatin1String(menu);

    int references = 0;
    for (const QString& document : documents) {
        const XmlElement& root = Load(document);
        const QSet<QString> classes = StyleClasses(root);
        const auto where = [&](const XmlElement& e) {
            return (document + u' ' + e.tag + u' ' + e.attr(QStringLiteral("name"))).toStdString();
        };
        root.walk([&](const XmlElement& e) {
            // The element text is checked as a value with an empty attribute name, so "@string/"
            // and "@color/" text resolves while the attribute-name rules below never match it.
            QList<QPair<QString, QString>> values{{QString(), e.text}};
            for (const auto& a : e.attributes)
                values.append({a.name().toString(), a.value().toString()});
            for (const auto& [attribute, value] : values) {
                // mid(8) drops the 8 characters of "@string/", and mid(7) below the 7 of
                // "@color/".
                if (value.startsWith(u"@string/")) {
                    ++references;
                    EXPECT_TRUE(strings.contains(value.mid(8))) << where(e) << " " << value.toStdString();
                } else if (value.startsWith(u"@color/")) {
                    ++references;
                    EXPECT_TRUE(colours.contains(value.mid(7))) << where(e) << " " << value.toStdString();
                }
                // An attribute named "skin" in any case, or ending in "Skin" other than focusSkin,
                // must name a known skin; skin elements themselves and empty values are skipped.
                const bool skinAttribute = attribute.compare(u"skin", Qt::CaseInsensitive) == 0 ||
                                           (attribute.endsWith(u"Skin") && attribute != u"focusSkin");
                if (skinAttribute && e.tag != u"skin" && !value.isEmpty()) {
                    ++references;
                    EXPECT_TRUE(skins.contains(value)) << where(e) << " " << value.toStdString();
                }
                // Resolves against the classes collected for this document; style elements are
                // left out.
                if (attribute == u"class" && e.tag != u"style") {
                    ++references;
                    EXPECT_TRUE(classes.contains(value)) << where(e) << " class " << value.toStdString();
                }
                // Colour attributes are checked for syntax only and not counted as references.
                if (attribute.startsWith(u"color", Qt::CaseInsensitive) || attribute == u"cueColor") {
                    EXPECT_TRUE(colourSyntax.match(value).hasMatch())
                        << where(e) << " " << value.toStdString();
                }
                if (attribute == u"src" || attribute == u"icons" || attribute == u"bigIcon" ||
                    attribute == u"smallIcon") {
                    // "ICON_LOGO:16" must map to ":/ICON/ICON_LOGO_16.png"; mid(10) drops the
                    // 10-character prefix.
                    if (value.startsWith(u"ICON_LOGO:")) {
                        ++references;
                        EXPECT_TRUE(
                            QFile::exists(QStringLiteral(":/ICON/ICON_LOGO_%1.png").arg(value.mid(10))))
                            << where(e) << " " << value.toStdString();
                    }
                }
            }
        });
    }
    // At least 200 references must have been checked, so a walk that found almost nothing cannot
    // pass.
    EXPECT_GT(references, 200);
    // Every value in the colour table must also have valid syntax, even one no document uses.
    for (auto it = colours.begin(); it != colours.end(); ++it)
        EXPECT_TRUE(colourSyntax.match(*it).hasMatch()) << it.key().toStdString();
}

struct StringRow
{
    const char* key;
    const char* text;
};

// Expected text for each string key; each "\\n" here is a backslash followed by n, so the table
// must store line breaks the same way.
const StringRow kStrings[] = {
    {"title", "Deskloom"},
    {"title_about", "关于Deskloom软件"},
    {"version", "Ver 0.0.0"},
    {"tip_about", "关于我们"},
    {"tip_min", "最小化"},
    {"tip_max", "最大化"},
    {"tip_restore", "还原"},
    {"tip_close", "关闭"},
    {"tip_menu", "菜单"},
    {"tip_tree_hide", "窗口精简模式切换"},
    {"tip_popup_treesvr", "服务器列表"},
    {"tip_add_data", "添加组或服务器"},
    {"tip_ftree_expand", "固定服务器列表窗口"},
    {"tip_ftree_alpha", "调整窗口透明度"},
    {"tip_import_file", "导入文件:"},
    {"tip_import_file_cue", "请添写或选择要导入的文件"},
    {"title_left", "服务器列表"},
    {"title_group_add", "添加分组"},
    {"title_server_add", "添加服务器"},
    {"title_server_name", "  服务器"},
    {"title_import_data", "导入数据"},
    {"text_group_name", "分组名称:"},
    {"text_groupname_cue", "请输入分组名称"},
    {"text_search_cue", "搜索名称、地址或分组"},
    {"text_groupname", "分组:"},
    {"text_servername", "名称:"},
    {"text_serverip", "IP/域名:"},
    {"text_serverport", "端口:"},
    {"text_serveraccount", "登录账号:"},
    {"text_serverpassword", "登录密码:"},
    {"text_servername_cue", "请输入服务器名称"},
    {"text_serverip_cue", "请输入服务器IP或域名"},
    {"text_serverport_cue", "请输入服务器端口"},
    {"text_serveraccount_cue", "请输入服务器登录账号"},
    {"text_serverpassword_cue", "请输入服务器登录密码"},
    {"text_serverwidth_cue", "宽"},
    {"text_serverheight_cue", "高"},
    {"text_remember", "记住"},
    {"text_redirectdrives", "连接本地磁盘"},
    {"text_serversize", "分辨率:"},
    {"text_serverdeskzoom", "画面缩放:"},
    {"text_radio_serverdeskzoomequal", "等比缩小"},
    {"text_radio_serverdeskzoomtitl", "自动平铺"},
    {"text_radio_serverdeskzoomno", "原始大小"},
    {"text_serversize_customtip", "◁选择自定义可进行编辑"},
    {"text_serversize_autotip", "远程连接时自动设置为最佳分辨率"},
    {"text_radio_serverdeskwndfit", "实时自适应分辨率"},
    {"but_addgroup", "点击添加分组"},
    {"but_save", "保存"},
    {"but_cancel", "取消"},
    {"but_browse", "浏览"},
    {"but_import", "导入"},
    {"menu_tree_addgroup", "添加分组"},
    {"menu_tree_changegroup", "修改分组"},
    {"menu_tree_delgroup", "删除分组"},
    {"menu_tree_expand", "全部展开"},
    {"menu_tree_collapsed", "全部收缩"},
    {"menu_tree_addsvr", "添加服务器"},
    {"menu_tree_connectsvr", "连接服务器"},
    {"menu_tree_changesvr", "修改服务器"},
    {"menu_tree_delesvr", "删除服务器"},
    {"menu_tree_importdata", "导入数据"},
    {"menu_tree_exportdata", "导出数据..."},
    {"menu_tree_exportgroup", "导出分组..."},
    {"menu_tree_exportrdp", "导出RDP文件..."},
    {"menu_right_fullshow", "全屏显示"},
    {"menu_right_reconnect", "重新连接"},
    {"menu_right_disconnect", "断开连接"},
    {"menu_right_protect", "密码保护..."},
    {"menu_right_about", "关于我们"},
    {"radio_hideshelltray", "最小化到系统托盘"},
    {"radio_exit", "退出应用"},
    {"check_tip_no", "不再提示"},
    {"menu_full_exit", "退出全屏"},
    {"menu_opem", "打开主界面"},
    {"menu_exit", "正常退出"},
    {"menu_force_exit", "立即退出"},
    {"loading", "导入中..."},
    {"import_group_tip",
     "格式要求：\\n 1、分区名称需换行书写（一行代表一个分组）。\\n 2、请勿使用过长的分组名称。\\n "
     "3、分组名称中不能有空格。\\n规范示例：\\n 默认分组01\\n 默认分组02"},
    {"import_server_tip",
     "格式要求：\\n 1、服务器信息需换行书写（一行代表一个服务器），数据项之间使用空格分隔。\\n "
     "2、请勿使用过长的服务器名称。\\n输入参数顺序：\\n 服务器名称 IP地址 端口号 账号 密码\\n规范示例：\\n "
     "生产服务器 "
     "10.0.0.15 3389 admin qzx907\\n 测试服务器 10.0.0.16 3389 root mkv382"},
    {"import_data_tip", "格式要求：\\n 1、单行无空格自动识别为【分组】。\\n "
                        "2、单行有空格自动识别为【服务器】，各项数据用空格隔开。\\n "
                        "3、名称长度不宜过长。\\n输入参数顺序：\\n 服务器名称 IP地址 端口号 账号 "
                        "密码\\n规范示例：\\n 华东数据中心\\n "
                        "核心主机一 10.0.0.15 3389 admin qzx907\\n 核心主机二 10.0.0.16 3389 root mkv382\\n "
                        "华南数据中心\\n 网页服务器 "
                        "10.0.0.17 3389 admin qzx907\\n 数据库服务器 10.0.0.18 3389 root mkv382"},
    {"tip_migrate_file_cue", "选择或拖入 .rdp、.remmina、.rdg、confCons.xml 文件或文件夹"},
    {"but_read", "读取"},
    {"text_filepassword", "文件密码:"},
    {"text_filepassword_cue", "该文件已整体加密，请输入它的密码后点“读取”"},
    {"migrate_summary_empty", "选择文件后，这里列出将要导入的内容。"},
    {"text_shared_account_cue", "缺少账号的服务器使用"},
    {"text_shared_password_cue", "缺少密码的服务器使用"},
    {"text_omitted_password_cue", "文件中没有保存密码的服务器使用此密码"},
    {"check_import_existing", "已存在的服务器也导入（会重复）"},
    // The team sources dialog and the team password dialog.
    {"title_team_sources", "团队服务器列表"},
    {"title_team_password", "连接团队服务器列表"},
    {"text_team_source", "团队列表:"},
    {"text_team_name", "名称:"},
    {"text_team_name_cue", "在服务器列表中显示的名称"},
    {"text_team_hosts", "数据库主机:"},
    {"text_team_hosts_cue", "主机名，多台用逗号分隔（主库在前）"},
    {"text_team_port", "端口:"},
    {"text_team_database", "数据库:"},
    {"text_team_database_cue", "请输入数据库名称"},
    {"text_team_user", "数据库用户:"},
    {"text_team_user_cue", "请输入数据库角色名"},
    {"text_team_cafile", "CA 证书:"},
    {"text_team_cafile_cue", "用来验证服务器证书的 CA 文件"},
    {"text_team_socket", "本机套接字:"},
    {"text_team_socket_cue", "本机数据库的套接字目录（填写后不用主机和证书）"},
    {"text_team_password", "密码:"},
    {"text_team_password_cue", "请输入数据库用户的密码"},
    {"but_team_remove", "删除"},
    {"but_team_connect", "连接"},
    {"but_close", "关闭"},
};

// ASSERT stops at the first missing key. Eight more keys need only be non-empty, and the size
// check of the listed rows plus 8 makes any key in neither list fail.
TEST_F(Resources, StringTableHoldsEveryKeyWithItsText)
{
    const QMap<QString, QString> strings = Table(QStringLiteral("values/string"));
    for (const auto& row : kStrings) {
        ASSERT_TRUE(strings.contains(QLatin1String(row.key))) << row.key;
        EXPECT_EQ(strings.value(QLatin1String(row.key)).toStdString(), row.text) << row.key;
    }
    for (const char* key : {"introduction1", "introduction2", "introduction3", "introduction4", "web_link",
                            "qq_link", "qq_group_link", "cn_link"})
        EXPECT_FALSE(strings.value(QLatin1String(key)).isEmpty()) << key;
    EXPECT_EQ(strings.size(), int(std::size(kStrings)) + 8);
}

// A value is read by QColor, then an "rgb(r,g,b)" value without spaces is decoded by the regex and
// overrides that; a value neither reads gives an invalid colour and fails.
TEST_F(Resources, ColourTableHoldsTheNamedColours)
{
    const QMap<QString, QString> colours = Table(QStringLiteral("values/color"));
    const std::pair<const char*, QColor> rows[] = {
        {"red", QColor(255, 0, 0)},       {"green", QColor(0, 255, 0)},  {"blue", QColor(0, 0, 255)},
        {"white", QColor(255, 255, 255)}, {"green1", QColor(0xe5fff6)},  {"orange", QColor(0xf67d20)},
        {"gray", QColor(0x808080)},       {"black", QColor(0x333333)},   {"black6", QColor(0x666666)},
        {"bluehot", QColor(0xE5F3FF)},    {"bluesel", QColor(0xCCE8FF)}, {"whitefe", QColor(0xFEFEFE)}};
    const QRegularExpression rgb(QStringLiteral("^rgb\\((\\d+),(\\d+),(\\d+)\\)$"));
    for (const auto& [name, expected] : rows) {
        const QString value = colours.value(QLatin1String(name));
        QColor actual(value);
        if (const auto m = rgb.match(value); m.hasMatch())
            actual = QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        EXPECT_EQ(actual, expected) << name << " " << value.toStdString();
    }
    // Exactly these 12 names, with no extra colour.
    EXPECT_EQ(colours.size(), 12);
}

// One expected skin: name, tag, src value, 1x image size in pixels and state count.
struct SkinRow
{
    const char* name;
    const char* kind;
    const char* image; // nullptr: none
    int width;
    int height;
    int states;
};

const SkinRow kSkins[] = {
    {"_skin.user.null", "imgframe", nullptr, 0, 0, 1},
    {"_skin.user.datanull", "imgframe", "IMG:PNG_DATA_NULL", 420, 99, 3},
    {"_skin.user.bktoptip", "imgframe", "IMG:PNG_BKTOP_TIP", 286, 54, 1},
    {"_skin.user.bktoast", "imgframe", "IMG:PNG_BK_TOAST", 50, 50, 1},
    {"_skin.user.toolbarbk", "imgframe", "IMG:PNG_TOOLBAR_BK", 50, 25, 1},
    {"_skin.user.icotoast", "imgframe", "IMG:PNG_ICO_TOAST", 18, 22, 1},
    {"_skin.user.resizerb", "imgframe", "IMG:PNG_RB_RESIZE", 20, 20, 1},
    {"_skin.user.line", "imgframe", "IMG:PNG_LINE", 10, 1, 1},
    {"_skin.user.linedot", "imgframe", "IMG:PNG_LINE_DOT", 9, 1, 1},
    {"_skin.user.windowslogo", "imgframe", "IMG:PNG_WINDOWS_LOGO", 260, 235, 1},
    {"_skin.user.rdpdisconnect", "imgframe", "IMG:PNG_RDP_DISCONNECT", 160, 110, 1},
    {"_skin.user.questiontip", "imgframe", "IMG:PNG_QUESTION_TIP", 14, 14, 1},
    {"_skin.user.tabitem", "imgframe", "IMG:PNG_TAB_ITEM", 78, 28, 3},
    {"_skin.user.toolclose", "imgframe", "IMG:PNG_TOOL_CLOSE", 54, 18, 3},
    {"_skin.user.popup_treesvr", "imgframe", "IMG:PNG_POPUP_TREESVR", 84, 28, 3},
    {"_skin.user.treeico", "imglist", "IMG:PNG_TREE_ICO", 64, 16, 4},
    {"_skin.user.titleadd", "imglist", "IMG:PNG_TITLE_ADD", 60, 20, 3},
    {"_skin.user.titleclose", "imglist", "IMG:PNG_TITLE_CLOSE", 60, 20, 3},
    {"_skin.user.titlefull", "imglist", "IMG:PNG_TITLE_FULL", 84, 28, 3},
    {"_skin.user.titlealpha", "imglist", "IMG:PNG_TITLE_ALPHA", 60, 20, 3},
    {"_skin.user.fullrestore", "imglist", "IMG:PNG_FULL_RESTORE", 84, 28, 3},
    {"_skin.user.fullclose", "imglist", "IMG:PNG_FULL_CLOSE", 84, 28, 3},
    {"_skin.user.fullmin", "imglist", "IMG:PNG_FULL_MIN", 84, 28, 3},
    {"_skin.user.titlemenu", "imglist", "IMG:PNG_TITLE_MENU", 84, 28, 3},
    {"_skin.user.slider.thumb", "imglist", "IMG:PNG_SLIDER_THUMB", 48, 12, 4},
    {"_skin.user.loading", "imglist", "IMG:PNG_LOADING", 544, 68, 8},
    {"_skin.user.slider.bk", "imgframe", "IMG:PNG_SLIDER_BK", 12, 60, 1},
    {"_skin.user.slider.pos", "imgframe", "IMG:PNG_SLIDER_POS", 12, 60, 1},
    {"_skin.user.chrome_tab_close", "imglist", "IMG:PNG_CHROME_TAB_CLOSE", 60, 20, 3},
    {"_skin.user.left_expand", "imglist", "IMG:PNG_LEFT_EXPAND", 168, 28, 6},
    {"_skin.user.title_expand", "imglist", "IMG:PNG_TITLE_EXPAND", 120, 20, 6},
    {"_skin.sys.msgicon", "imglist", "PNG:SYS_MSGICON", 241, 49, 5},
    {"_skin.sys.checkbox", "imglist", "PNG:SYS_CHECKBOX", 128, 17, 8},
    {"_skin.sys.radio", "imglist", "PNG:SYS_RADIO", 128, 17, 8},
    {"_skin.sys.focuscheckbox", "imglist", "PNG:SYS_FOCUS_CHECKBOX", 17, 17, 1},
    {"_skin.sys.focusradio", "imglist", "PNG:SYS_FOCUS_RADIO", 17, 17, 1},
    {"_skin.sys.btn.normal", "button", nullptr, 0, 0, 1},
    {"_skin.sys.scrollbar", "scrollbar", "PNG:SYS_SCROLLBAR", 90, 30, 1},
    {"_skin.sys.border", "imgframe", "PNG:SYS_BORDER", 53, 27, 2},
    {"_skin.sys.dropbtn", "imgcenter", "PNG:SYS_DROPBTN", 49, 17, 3},
    {"_skin.sys.tree.toggle", "imglist", "PNG:SYS_TREE_TOGGLE", 103, 18, 6},
    {"_skin.sys.tree.checkbox", "imglist", "PNG:SYS_TREE_CHECKBOX", 145, 16, 9},
    {"_skin.sys.tree.lines", "imglist", "PNG:SYS_TREE_LINES", 180, 22, 10},
    {"_skin.sys.tab.page", "imglist", "PNG:SYS_TAB_PAGE", 283, 39, 3},
    {"_skin.sys.header", "imgframe", "PNG:SYS_HEADER", 361, 36, 4},
    {"_skin.sys.split.vert", "imgframe", "PNG:SYS_SPLIT_VERT", 7, 86, 1},
    {"_skin.sys.split.horz", "imgframe", "PNG:SYS_SPLIT_HORZ", 86, 7, 1},
    {"_skin.sys.prog.bkgnd", "imgframe", "PNG:SYS_PROG_BKGND", 17, 17, 1},
    {"_skin.sys.prog.bar", "imgframe", "PNG:SYS_PROG_BAR", 17, 17, 1},
    {"_skin.sys.vert.prog.bkgnd", "imgframe", "PNG:SYS_VERT_PROG_BKGND", 17, 17, 1},
    {"_skin.sys.vert.prog.bar", "imgframe", "PNG:SYS_VERT_PROG_BAR", 13, 13, 1},
    {"_skin.sys.slider.thumb", "imglist", "PNG:SYS_SLIDER_THUMB", 80, 20, 4},
    {"_skin.sys.btn.close", "imglist", "PNG:SYS_BTN_CLOSE", 135, 33, 3},
    {"_skin.sys.btn.sclose", "imglist", "PNG:SYS_BTN_SCLOSE", 129, 29, 3},
    {"_skin.sys.btn.minimize", "imglist", "PNG:SYS_BTN_MINIMIZE", 135, 33, 3},
    {"_skin.sys.btn.maximize", "imglist", "PNG:SYS_BTN_MAXIMIZE", 135, 33, 3},
    {"_skin.sys.btn.restore", "imglist", "PNG:SYS_BTN_RESTORE", 135, 33, 3},
    {"_skin.sys.btn.set", "imglist", "PNG:SYS_BTN_SET", 91, 31, 3},
    {"_skin.sys.btn.about", "imglist", "PNG:SYS_BTN_ABOUT", 135, 33, 3},
    {"_skin.sys.btn.def", "imgframe", "PNG:SYS_BTN_DEF", 60, 20, 3},
    {"_skin.sys.menu.check", "imglist", "PNG:SYS_MENU_CHECK", 49, 17, 3},
    {"_skin.sys.menu.arrow", "imglist", "PNG:SYS_MENU_ARROW", 33, 17, 2},
    {"_skin.sys.menu.sep", "imgframe", "PNG:SYS_MENU_SEP", 50, 1, 1},
    {"_skin.sys.menu.border", "imgframe", "PNG:SYS_MENU_BORDER", 27, 27, 1},
    {"_skin.sys.menu.skin", "imgframe", "PNG:SYS_MENU_SKIN", 200, 26, 2},
    {"_skin.sys.icons", "imglist", "PNG:SYS_ICONS", 192, 16, 12},
    {"_skin.sys.wnd.bkgnd", "imgframe", "PNG:SYS_WND_BKGND", 20, 20, 1},
    {"_skin.sys.btn.prev", "imgcenter", "PNG:SYS_BTN_PREV", 49, 16, 3},
    {"_skin.sys.btn.next", "imgcenter", "PNG:SYS_BTN_NEXT", 49, 17, 3},
    {"_skin.sys.spin.up", "imgcenter", "PNG:SYS_SPIN_UP", 17, 48, 3},
    {"_skin.sys.spin.down", "imgcenter", "PNG:SYS_SPIN_DOWN", 17, 48, 3},
    {"_skin.sys.switch", "imglist", "PNG:SYS_SWITCH", 304, 19, 8},
    {"_skin.sys.switch_bg", "imglist", "PNG:SYS_SWITCH_BG", 60, 19, 1},
    {"_skin.sys.border_bk", "imgframe", "PNG:SYS_BORDER_BK", 20, 20, 1},
};

QString ImageFile(const QString& resource, bool twin = false)
{
    const qsizetype colon = resource.indexOf(u':');
    return QStringLiteral(":/%1/%2%3.png")
        .arg(resource.left(colon), resource.mid(colon + 1), twin ? QStringLiteral("@2x") : QString());
}

// A missing states attribute counts as 1. A skin without an image must have no src. With one, the
// 1x and @2x files must read at exactly the listed size and twice it: PNG_TAB_ITEM must be 78×28
// and 156×56. The final size check makes any extra skin in either table fail.
TEST_F(Resources, EverySkinHasItsKindStatesAndImageSize)
{
    const QMap<QString, const XmlElement*> skins = Skins();
    for (const auto& row : kSkins) {
        SCOPED_TRACE(row.name);
        const XmlElement* skin = skins.value(QLatin1String(row.name));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->tag.toStdString(), row.kind);
        const QString states = skin->attr(QStringLiteral("states"));
        EXPECT_EQ(states.isEmpty() ? 1 : states.toInt(), row.states);
        if (!row.image) {
            EXPECT_FALSE(skin->has(QStringLiteral("src")));
            continue;
        }
        EXPECT_EQ(skin->attr(QStringLiteral("src")).toStdString(), row.image);
        for (const int scale : {1, 2}) {
            QImageReader reader(ImageFile(QLatin1String(row.image), scale == 2));
            EXPECT_EQ(reader.size(), QSize(row.width * scale, row.height * scale))
                << row.image << " at " << scale << "x: " << reader.errorString().toStdString();
        }
    }
    EXPECT_EQ(skins.size(), int(std::size(kSkins)));
}

// For the three six-state skins, states 3 to 5 must be the checked forms of normal, hover and
// pushdown.
TEST_F(Resources, SixStateSkinsCarryTheCheckedStateTable)
{
    const QMap<QString, const XmlElement*> skins = Skins();
    for (const char* name : {"_skin.user.left_expand", "_skin.user.title_expand", "_skin.sys.tree.toggle"})
        EXPECT_EQ(
            skins.value(QLatin1String(name))->attr(QStringLiteral("stateMap")),
            QStringLiteral("0:normal,1:hover,2:pushdown,3:normal|checked,4:hover|checked,5:pushdown|checked"))
            << name;
}

// Cuts each strip into equal cells, one per state, and compares their raw ARGB bytes; the number
// of distinct cells must equal the state count.
TEST_F(Resources, StatesOfAStripAreDrawnApart)
{
    // A strip whose states are all the same would hide hover and press feedback.
    for (const char* image :
         {"IMG:PNG_TITLE_ADD", "IMG:PNG_LEFT_EXPAND", "IMG:PNG_LOADING", "PNG:SYS_CHECKBOX",
          "PNG:SYS_BTN_CLOSE", "PNG:SYS_MSGICON", "PNG:SYS_BTN_DEF"}) {
        const QImage strip(ImageFile(QLatin1String(image)));
        // The state count comes from kSkins, so every strip listed here needs a row there with the
        // same image.
        const auto skin = std::find_if(std::begin(kSkins), std::end(kSkins), [&](const SkinRow& r) {
            return r.image && qstrcmp(r.image, image) == 0;
        });
        ASSERT_NE(skin, std::end(kSkins));
        // Integer width of one cell; for PNG_LOADING, 544 / 8 = 68 pixels.
        const int w = strip.width() / skin->states;
        QSet<QByteArray> distinct;
        for (int i = 0; i < skin->states; ++i) {
            // Cell i starts at i * width / states, so a width that does not divide evenly is still
            // spread over the whole strip.
            const QImage cell = strip.copy(i * strip.width() / skin->states, 0, w, strip.height())
                                    .convertToFormat(QImage::Format_ARGB32);
            distinct.insert(QByteArray(reinterpret_cast<const char*>(cell.constBits()), cell.sizeInBytes()));
        }
        EXPECT_EQ(distinct.size(), skin->states) << image;
    }
}

// Each size needs a square 1x PNG and an @2x PNG of twice the side, plus one SVG.
TEST_F(Resources, ProgramIconExistsAtEverySize)
{
    for (const int size : {16, 20, 24, 32, 48, 64, 128, 256}) {
        EXPECT_EQ(QImageReader(QStringLiteral(":/ICON/ICON_LOGO_%1.png").arg(size)).size(),
                  QSize(size, size));
        EXPECT_EQ(QImageReader(QStringLiteral(":/ICON/ICON_LOGO_%1@2x.png").arg(size)).size(),
                  QSize(2 * size, 2 * size));
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/ICON/ICON_LOGO.svg")));
}

// Expected menu items in order: command id and string key, where id 0 marks a separator that needs
// no key.
struct MenuRow
{
    const char* menu;
    std::vector<std::pair<int, const char*>> items; // id 0: separator
};

TEST_F(Resources, MenusCarryTheCommandIdsInOrder)
{
    const MenuRow rows[] = {
        {"menu_addgroup",
         {{12, "menu_tree_addgroup"},
          {21, "menu_tree_addsvr"},
          {0, nullptr},
          {25, "menu_tree_importdata"},
          {26, "menu_tree_exportdata"},
          {0, nullptr},
          {15, "menu_tree_expand"},
          {16, "menu_tree_collapsed"}}},
        {"menu_group",
         {{21, "menu_tree_addsvr"},
          {0, nullptr},
          {12, "menu_tree_addgroup"},
          {13, "menu_tree_changegroup"},
          {14, "menu_tree_delgroup"},
          {27, "menu_tree_exportgroup"},
          {0, nullptr},
          {15, "menu_tree_expand"},
          {16, "menu_tree_collapsed"}}},
        {"menu_more",
         {{31, "menu_right_fullshow"},
          {32, "menu_right_reconnect"},
          {33, "menu_right_disconnect"},
          {35, "menu_right_protect"},
          {34, "menu_right_about"}}},
        {"menu_tray", {{1, "menu_full_exit"}, {2, "menu_opem"}, {3, "menu_force_exit"}, {4, "menu_exit"}}},
    };
    // Attributes that all four menus must carry with exactly these values.
    const std::pair<const char*, const char*> shared[] = {
        {"itemHeight", "25"},        {"textMargin", "8"},      {"minWidth", "110"},
        {"maxWidth", "200"},         {"colorText", "#CCCCCC"}, {"colorTextSel", "#CCCCCC"},
        {"cororTextGray", "#CCCCCC"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.menu);
        const XmlElement& menu = Load(QStringLiteral("SMENU/") + QLatin1String(row.menu));
        EXPECT_EQ(menu.tag, QStringLiteral("menu"));
        for (const auto& [attribute, value] : shared)
            EXPECT_EQ(menu.attr(QLatin1String(attribute)).toStdString(), value) << attribute;
        // ASSERT on the count so the indexing below stays in range.
        ASSERT_EQ(menu.children.size(), row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) {
            const XmlElement& item = *menu.children[i];
            const auto& [id, key] = row.items[i];
            if (id == 0) {
                EXPECT_EQ(item.tag, QStringLiteral("sep")) << i;
                continue;
            }
            EXPECT_EQ(item.tag, QStringLiteral("item")) << i;
            EXPECT_EQ(item.attr(QStringLiteral("id")).toInt(), id) << i;
            // The item text must be the "@string/" reference to its key, not the resolved text.
            EXPECT_EQ(item.text.toStdString(), std::string("@string/") + key) << i;
        }
    }
}

TEST_F(Resources, EditMenuHasItsFiveCommands)
{
    const XmlElement& menu = Load(QStringLiteral("XML/SYS_XML_EDITMENU"));
    EXPECT_EQ(menu.attr(QStringLiteral("iconSkin")), QStringLiteral("_skin.sys.icons"));
    EXPECT_EQ(menu.attr(QStringLiteral("itemHeight")), QStringLiteral("26"));
    EXPECT_EQ(menu.attr(QStringLiteral("trCtx")), QStringLiteral("editmenu"));
    // Each row holds id, text and icon index as text; an empty icon means the attribute is absent
    // or empty, and id 0 is a separator.
    const std::tuple<int, const char*, const char*> items[] = {{1, "cut", "3"},       {2, "copy", "4"},
                                                               {3, "paste", "5"},     {4, "delete", ""},
                                                               {0, nullptr, nullptr}, {5, "select all", ""}};
    ASSERT_EQ(menu.children.size(), std::size(items));
    const XmlElement& translations = Load(QStringLiteral("values/translation"));
    for (size_t i = 0; i < std::size(items); ++i) {
        const auto& [id, text, icon] = items[i];
        const XmlElement& item = *menu.children[i];
        if (id == 0) {
            EXPECT_EQ(item.tag, QStringLiteral("sep"));
            continue;
        }
        EXPECT_EQ(item.attr(QStringLiteral("id")).toInt(), id);
        EXPECT_EQ(item.text.toStdString(), text);
        EXPECT_EQ(item.attr(QStringLiteral("icon")).toStdString(), icon);
        bool translated = false;
        // An item counts as translated when some message under the context named "editmenu" has
        // the item's text as source and a non-empty translation.
        translations.walk([&](const XmlElement& m) {
            translated |= m.tag == u"message" && m.parent->attr(QStringLiteral("name")) == u"editmenu" &&
                          m.attr(QStringLiteral("source")) == item.text &&
                          !m.attr(QStringLiteral("translation")).isEmpty();
        });
        EXPECT_TRUE(translated) << text;
    }
}

TEST_F(Resources, EnglishLiteralTextsOfTheFormsAreTranslated)
{
    // Tips such as "close" are written in English in the forms and shown
    // through the form's translation context, so a Chinese user never sees them.
    QMap<QString, QSet<QString>> translated;
    // Builds context name to the set of source texts that have a non-empty translation.
    Load(QStringLiteral("values/translation")).walk([&](const XmlElement& m) {
        if (m.tag == u"message" && !m.attr(QStringLiteral("translation")).isEmpty())
            translated[m.parent->attr(QStringLiteral("name"))].insert(m.attr(QStringLiteral("source")));
    });
    // Only texts made wholly of ASCII letters and spaces count as English; an empty text never
    // matches because "+" needs one character.
    const QRegularExpression english(QStringLiteral("^[A-Za-z ]+$"));
    int literals = 0;
    for (const char* form : kForms) {
        const XmlElement& root = Load(QLatin1String(form));
        const QString context = root.attr(QStringLiteral("trCtx"));
        root.walk([&](const XmlElement& e) {
            // Both the tip attribute and the element text are looked up in the translations of the
            // form's own trCtx context; "X" and the program name are skipped.
            for (const QString& text : {e.attr(QStringLiteral("tip")), e.text}) {
                if (!english.match(text).hasMatch() || text == u"X" || text == u"Deskloom")
                    continue;
                ++literals;
                EXPECT_TRUE(translated.value(context).contains(text))
                    << form << " \"" << text.toStdString() << "\"";
            }
        });
    }
    // At least 7 such texts must exist, so a regex that matched nothing could not pass.
    EXPECT_GE(literals, 7);
}

TEST_F(Resources, InitialDefinitionsNameTheTablesAndEveryStyleClass)
{
    const XmlElement& init = Load(QStringLiteral("uidef/xml_init"));
    QMap<QString, QString> sources;
    QSet<QString> classes;
    // Elements with a src are recorded by tag, so the string, skin and color entries must point at
    // their value tables; every font element must carry the same face and size.
    init.walk([&](const XmlElement& e) {
        if (e.has(QStringLiteral("src")))
            sources.insert(e.tag, e.attr(QStringLiteral("src")));
        if (e.tag == u"class")
            classes.insert(e.attr(QStringLiteral("name")));
        if (e.tag == u"font") {
            EXPECT_EQ(e.attr(QStringLiteral("value")), QStringLiteral("face:SimSun,size:14"));
        }
    });
    EXPECT_EQ(sources.value(QStringLiteral("string")), QStringLiteral("values:string"));
    EXPECT_EQ(sources.value(QStringLiteral("skin")), QStringLiteral("values:skin"));
    EXPECT_EQ(sources.value(QStringLiteral("color")), QStringLiteral("values:color"));
    for (const char* name :
         {"cls_txt_def", "cls_txt_defyh", "cls_btn_weblink", "cls_btn_weblinkblue", "cls_btn_def",
          "cls_btn_def_line", "cls_btn_treesvr", "cls_edit", "cls_border", "cls_combo"})
        EXPECT_TRUE(classes.contains(QLatin1String(name))) << name;
    // Exactly the 10 listed classes, no more.
    EXPECT_EQ(classes.size(), 10);
}

TEST_F(Resources, NamedIdTableMatchesTheForms)
{
    QSet<QString> formNames;
    QDirIterator it(QStringLiteral(":/LAYOUT"), {QStringLiteral("XML_*.xml")}, QDir::Files);
    while (it.hasNext()) {
        const XmlDocument doc = ParseXmlResource(it.next());
        ASSERT_TRUE(doc.root) << doc.error.toStdString();
        doc.root->walk([&](const XmlElement& e) {
            // Root elements and class elements are left out; every other named element of every
            // XML_* form counts.
            if (e.parent && e.tag != u"class" && e.has(QStringLiteral("name")))
                formNames.insert(e.attr(QStringLiteral("name")));
        });
    }

    const auto table = resources::NamedIds();
    // 119 entries.
    ASSERT_EQ(table.size(), 119u);
    QSet<QString> tableNames;
    for (size_t i = 0; i < table.size(); ++i) {
        const QString name = QString::fromUtf16(table[i].name);
        // Ids run consecutively from kFirstNamedId in table order: entry 3 must have kFirstNamedId
        // + 3.
        EXPECT_EQ(table[i].id, resources::kFirstNamedId + int(i)) << name.toStdString();
        if (i > 0) {
            // Strictly increasing names prove the table is sorted and has no duplicate.
            EXPECT_LT(QString::fromUtf16(table[i - 1].name), name) << "not sorted or duplicated at " << i;
        }
        tableNames.insert(name);
    }
    // The two sets must be equal: each named element needs an entry, and each entry an element in
    // some form.
    EXPECT_EQ(tableNames, formNames);
    // Every name in kNamedElements must also have an entry.
    for (const auto& row : kNamedElements)
        EXPECT_TRUE(tableNames.contains(QLatin1String(row.name))) << row.name;
}

} // namespace
