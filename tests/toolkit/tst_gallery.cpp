// Every form of the program's resources loads without a warning and holds
// every named element the windows look up, with its kind.
#include "resources/DeskloomResources.h"
#include "toolkit/SApplication.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMenu.h"
#include "toolkit/SWindow.h"
#include "toolkit/SXmlLoader.h"

#include <memory>
#include <QtTest>

using namespace toolkit;

namespace {

// Holds the warnings gathered by Catch. Each test clears it before its own check, so a warning
// counts only against the row that caused it.
QStringList g_warnings;

// Keeps only warning messages from the toolkit's logging category. The handler replaces Qt's
// default one and does not pass messages on, so nothing else reaches the output while it is
// installed.
void Catch(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "deskloom.toolkit") == 0)
        g_warnings << msg;
}

// The tray element belongs to the program; this stand-in takes its attributes.
class TrayStandIn : public SWindow
{
public:
    // Returns true for the two tray attributes, reporting them as handled without storing them;
    // every other attribute goes to SWindow, so the rest of the element still loads as a window.
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override
    {
        if (name == u"icons" || name == u"deficoidx")
            return true;
        return SWindow::SetAttribute(name, value, loading);
    }
};

} // namespace

// A data-driven Qt test: form runs once for each row of form_data, and menus once for each row of
// menus_data, each row fetching its columns with QFETCH.
class GalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form_data();
    void form();
    void menus_data();
    void menus();

private:
    // The application lives for the whole test run, from initTestCase until the test object is
    // destroyed, because every row loads its forms and menus through it.
    std::unique_ptr<SApplication> m_app;
};

void GalleryTest::initTestCase()
{
    InitDeskloomResources();
    // The handler goes in before the application is created, so warnings raised while loading init
    // and skins are collected and checked at the end of initTestCase.
    qInstallMessageHandler(&Catch);
    m_app = std::make_unique<SApplication>();
    QVERIFY(m_app->LoadInit());
    m_app->LoadSystemSkins();
    m_app->RegisterWindowClass<SChromeTabCtrl>(QStringLiteral("chromeTabCtrl"));
    m_app->RegisterWindowClass<TrayStandIn>(QStringLiteral("shellnotifyicon"), QStringLiteral("window"));
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
}

void GalleryTest::form_data()
{
    QTest::addColumn<QString>("resource");
    // Each entry is split at the colon in form(): "tree_server:treectrl" means an element named
    // tree_server whose kind is treectrl.
    QTest::addColumn<QStringList>("elements"); // "name:kind"

    QTest::newRow("main") << "LAYOUT:XML_MAINWND"
                          << QStringList{"caption_title:caption",
                                         "btn_about:imgbtn",
                                         "btn_min:imgbtn",
                                         "btn_max:imgbtn",
                                         "btn_restore:imgbtn",
                                         "btn_close:imgbtn",
                                         "line_1:window",
                                         "line_2:window",
                                         "wnd_body:window",
                                         "wnd_tool:window",
                                         "sc_pane:splitcol",
                                         "pane_left:pane",
                                         "pane_right:pane",
                                         "ibtn_titleadd:imgbtn",
                                         "tab_left:tabctrl",
                                         "imgbtn_addgroup:imgbtn",
                                         "btn_addgroup:button",
                                         "tree_server:treectrl",
                                         "edit_search:edit",
                                         "tgl_left_expand:toggle",
                                         "btn_popup_treesvr:button",
                                         "chrometab_rdpdesk:chromeTabCtrl",
                                         "ibtn_titlemenu:imgbtn",
                                         "wnd_full_right:window",
                                         "ibtn_min:imgbtn",
                                         "ibtn_restore:imgbtn",
                                         "ibtn_close:imgbtn",
                                         "tab_right:tabctrl",
                                         "tab_rdpdesk:tabctrl",
                                         "tt_bar_version:text"};
    QTest::newRow("server list") << "LAYOUT:XML_TREESERVERDLG"
                                 << QStringList{"tog_titleexpand:toggle", "ibtn_titlealpha:imgbtn",
                                                "ibtn_titleadd:imgbtn",   "ibtn_titleclose:imgbtn",
                                                "tab_left:tabctrl",       "tree_server:treectrl",
                                                "imgbtn_addgroup:imgbtn", "btn_addgroup:button",
                                                "win_alpha:window",       "text_alpha:text",
                                                "slider_alpha:sliderbar", "edit_search:edit"};
    QTest::newRow("server dialog") << "LAYOUT:XML_SERVERDLG"
                                   << QStringList{"tt_title:text",
                                                  "cbx_group:combobox",
                                                  "edit_servername:edit",
                                                  "edit_serverip:edit",
                                                  "edit_serverport:edit",
                                                  "edit_serveraccount:edit",
                                                  "check_rememberaccount:check",
                                                  "edit_serverpassword:edit",
                                                  "cbx_serversize:combobox",
                                                  "tab_resolution:tabctrl",
                                                  "edit_serverwidth:edit",
                                                  "edit_serverheight:edit",
                                                  "radio_serverdeskzoomno:radio",
                                                  "radio_serverdeskzoomequal:radio",
                                                  "radio_serverdeskzoomtitl:radio",
                                                  "radio_serverdeskrealtime:radio",
                                                  "radio_serverdeskfixed:radio",
                                                  "img_serverdeskzoomno:img",
                                                  "img_serverdeskzoomequal:img",
                                                  "img_serverdeskzoomtitl:img",
                                                  "img_serverdeskrealtime:img",
                                                  "img_serverdeskfixed:img",
                                                  "check_redirectdrives:check",
                                                  "but_save:button",
                                                  "but_cancel:button",
                                                  "btn_close:imgbtn"};
    QTest::newRow("group dialog") << "LAYOUT:XML_GROUPDLG"
                                  << QStringList{"tt_title:text", "edit_name:edit", "but_save:button",
                                                 "but_cancel:button", "btn_close:imgbtn"};
    QTest::newRow("import dialog") << "LAYOUT:XML_IMPORTDATADLG"
                                   << QStringList{"tab_import:tabctrl",       "cbx_import_group:combobox",
                                                  "edit_import_group:edit",   "edit_import_server:edit",
                                                  "edit_import_data:edit",    "but_import_group:button",
                                                  "but_import_server:button", "but_import_data:button",
                                                  "but_import:button",        "but_cancel:button",
                                                  "btn_close:imgbtn",         "win_loading:window",
                                                  "img_loading:img"};
    QTest::newRow("close question") << "LAYOUT:XML_MSGASKCLOSEDLG"
                                    << QStringList{"msgtext:text",     "radio_hide:radio",
                                                   "radio_exit:radio", "check_tipno:check",
                                                   "btn_ok:button",    "but_cancel:button",
                                                   "btn_close:imgbtn"};
    QTest::newRow("about") << "LAYOUT:XML_ABOUTDLG" << QStringList{"text_version:text", "btn_close:imgbtn"};
    QTest::newRow("toast") << "LAYOUT:XML_TOAST" << QStringList{"txt_tip:text", "ico_toast:img"};
    QTest::newRow("tooltip") << "LAYOUT:XML_TOOLTIP" << QStringList{"txt_tip:text"};
    // Lists no elements, so for this form only loading without warnings and having a non-empty
    // size are checked.
    QTest::newRow("full screen") << "LAYOUT:XML_FULLDLG" << QStringList{};
    QTest::newRow("toolbar") << "LAYOUT:XML_TOOLBARWND" << QStringList{"tt_title:text", "ibtn_close:imgbtn"};
    QTest::newRow("message box") << "XML:SYS_XML_MSGBOX"
                                 << QStringList{"msgtitle:text", "msgtext:text", "msgicon:img",
                                                "btnSwitch:tabctrl"};
}

void GalleryTest::form()
{
    QFETCH(QString, resource);
    QFETCH(QStringList, elements);
    g_warnings.clear();
    SHostWnd host(resource);
    QVERIFY(host.Create());
    host.show();
    // One pass of event processing after show() lets warnings raised by the first layout arrive
    // before the check.
    QCoreApplication::processEvents();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
    for (const QString& entry : elements) {
        const QString name = entry.section(u':', 0, 0);
        const QString kind = entry.section(u':', 1, 1);
        // The lookup must find an element with both that name and that kind; on failure the
        // message names the whole entry.
        QVERIFY2(host.FindChildByName(name, kind), qPrintable(entry));
    }
    QVERIFY(!host.size().isEmpty());
}

void GalleryTest::menus_data()
{
    QTest::addColumn<QString>("resource");
    // The expected item ids in menu order. The whole list is compared at once, so an item that is
    // added, missing or moved fails the row.
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("add") << "SMENU:menu_addgroup" << QList<int>{12, 21, 0, 25, 26, 0, 15, 16};
    QTest::newRow("group") << "SMENU:menu_group" << QList<int>{21, 0, 12, 13, 14, 27, 0, 15, 16};
    QTest::newRow("more") << "SMENU:menu_more" << QList<int>{31, 32, 33, 35, 34};
    QTest::newRow("tray") << "SMENU:menu_tray" << QList<int>{1, 2, 3, 4};
}

void GalleryTest::menus()
{
    QFETCH(QString, resource);
    QFETCH(QList<int>, ids);
    g_warnings.clear();
    SMenu menu;
    QVERIFY(menu.LoadMenu(resource));
    QCOMPARE(menu.ItemIds(), ids);
    // Only the item at position 0 is checked this way.
    QVERIFY(!menu.GetMenuString(0, MF_BYPOSITION).startsWith(u'@')); // string references resolved
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n')));
}

// QTEST_MAIN supplies main and runs the slots in order. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
