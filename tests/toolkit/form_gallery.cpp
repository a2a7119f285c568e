// form-gallery <folder>: renders every form of the program's resources to a
// PNG, with sample content where a form is empty at start, so that they can be
// looked at side by side. Run it on a display (scripts/form-gallery does).
#include "resources/DeskloomResources.h"
#include "toolkit/SApplication.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMenu.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"
#include "toolkit/SWindow.h"
#include "toolkit/SXmlLoader.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTextStream>
#include <QThread>

using namespace toolkit;

namespace {

// Five rounds of processing pending events with a 20 ms sleep between them, about 100 ms in all,
// so that layout and painting queued by show() or popup() have run before the grab.
void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// Looks up each sample target by name and fills it only when the form has it and it has the
// expected type. A missing name or a different kind is skipped quietly, so one function serves
// every form.
void FillSamples(SHostWnd& host, const QString& resource)
{
    if (auto* tabs = dynamic_cast<STabCtrl*>(SXmlLoader::FindByNameQuiet(&host, QStringLiteral("tab_left"))))
        tabs->SetCurSel(1);
    if (auto* tree =
            dynamic_cast<STreeCtrl*>(SXmlLoader::FindByNameQuiet(&host, QStringLiteral("tree_server")))) {
        // Two groups with three servers between them, the last argument naming the parent item;
        // only the first group is expanded, so the picture shows both an open group and a closed
        // one.
        const HSTREEITEM g1 = tree->InsertItem(QStringLiteral("默认分组"), 0, 0);
        tree->InsertItem(QStringLiteral("生产服务器"), 1, 1, 0, g1);
        tree->InsertItem(QStringLiteral("测试服务器"), 2, 2, 0, g1);
        const HSTREEITEM g2 = tree->InsertItem(QStringLiteral("华东数据中心"), 0, 0);
        tree->InsertItem(QStringLiteral("核心主机一"), 2, 2, 0, g2);
        tree->Expand(g1);
    }
    if (auto* strip = dynamic_cast<SChromeTabCtrl*>(
            SXmlLoader::FindByNameQuiet(&host, QStringLiteral("chrometab_rdpdesk")))) {
        strip->InsertTab(QStringLiteral("生产服务器"));
        strip->InsertTab(QStringLiteral("测试服务器"));
    }
    // Both group combo boxes get one entry, and it is selected, so the closed box shows text
    // instead of being blank.
    for (const char* name : {"cbx_group", "cbx_import_group"}) {
        if (auto* combo = dynamic_cast<SComboBox*>(SXmlLoader::FindByNameQuiet(&host, QLatin1String(name)))) {
            combo->AddItem(QStringLiteral("默认分组"));
            combo->SetCurSel(0);
        }
    }
    if (auto* combo =
            dynamic_cast<SComboBox*>(SXmlLoader::FindByNameQuiet(&host, QStringLiteral("cbx_serversize")))) {
        // Four resolution entries are added and index 1, the second one, is selected.
        for (const char16_t* t : {u"自动适应", u"1920 x 1080", u"1280 x 720", u"自定义"})
            combo->AddItem(QString::fromUtf16(t));
        combo->SetCurSel(1);
    }
    // The toast and the tooltip both name their text txt_tip, so the resource name chooses the
    // sample: "LAYOUT:XML_TOOLTIP" contains TOOLTIP and gets the long text, while
    // "LAYOUT:XML_TOAST" gets the short one.
    const QString tip = resource.contains(u"TOOLTIP")
                            ? QStringLiteral("等比缩小：远程桌面按原始比例缩小显示在窗口中，不会变形。")
                            : QStringLiteral("保存成功！");
    if (auto* text = SXmlLoader::FindByNameQuiet(&host, QStringLiteral("txt_tip")))
        text->SetWindowText(tip);
    // msgtext is in both the message box and the close question form; only a resource containing
    // MSGBOX gets the question text.
    if (auto* text = SXmlLoader::FindByNameQuiet(&host, QStringLiteral("msgtext")))
        text->SetWindowText(resource.contains(u"MSGBOX") ? QStringLiteral("确定要删除分组\"默认分组\"么?")
                                                         : QStringLiteral("点击关闭按钮后:"));
    // The message icon is given index 1 and made visible explicitly before the grab.
    if (auto* icon =
            dynamic_cast<SImageWnd*>(SXmlLoader::FindByNameQuiet(&host, QStringLiteral("msgicon")))) {
        icon->SetIcon(1);
        icon->SetVisible(true);
    }
    if (auto* pages =
            dynamic_cast<STabCtrl*>(SXmlLoader::FindByNameQuiet(&host, QStringLiteral("btnSwitch"))))
        pages->SetCurSel(1);
    // Both the server dialog and the toolbar have tt_title, but only a resource containing TOOLBAR
    // has its title replaced.
    if (auto* title = SXmlLoader::FindByNameQuiet(&host, QStringLiteral("tt_title"));
        title && resource.contains(u"TOOLBAR"))
        title->SetWindowText(QStringLiteral("生产服务器"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // A missing folder argument exits with 2, which keeps it apart from exit code 1, used when a
    // form fails.
    if (argc < 2) {
        QTextStream(stderr) << "usage: form-gallery <output folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parent folders and succeeds when the folder already exists. Its
    // result is not checked, so a folder that cannot be made shows up as failed saves.
    QDir().mkpath(out.path());
    InitDeskloomResources();
    SApplication app;
    app.LoadInit();
    app.LoadSystemSkins();
    // The two custom element names in the forms are registered here; shellnotifyicon is loaded as
    // a plain SWindow under the base kind window.
    app.RegisterWindowClass<SChromeTabCtrl>(QStringLiteral("chromeTabCtrl"));
    app.RegisterWindowClass<SWindow>(QStringLiteral("shellnotifyicon"), QStringLiteral("window"));

    const QStringList forms = {"LAYOUT:XML_MAINWND",  "LAYOUT:XML_TREESERVERDLG", "LAYOUT:XML_SERVERDLG",
                               "LAYOUT:XML_GROUPDLG", "LAYOUT:XML_IMPORTDATADLG", "LAYOUT:XML_MSGASKCLOSEDLG",
                               "LAYOUT:XML_ABOUTDLG", "LAYOUT:XML_TOAST",         "LAYOUT:XML_TOOLTIP",
                               "LAYOUT:XML_FULLDLG",  "LAYOUT:XML_TOOLBARWND",    "XML:SYS_XML_MSGBOX"};
    // Counts forms that could not be created or whose PNG could not be saved; any failure makes
    // the exit code 1.
    int failures = 0;
    for (const QString& resource : forms) {
        SHostWnd host(resource);
        if (!host.Create()) {
            ++failures;
            continue;
        }
        FillSamples(host, resource);
        host.show();
        Settle();
        // The file is named after the part of the resource after the colon, so
        // "LAYOUT:XML_MAINWND" is saved as XML_MAINWND.png.
        const QString file = out.filePath(resource.section(u':', 1) + QStringLiteral(".png"));
        if (!host.grab().save(file))
            ++failures;
        // The path and size are printed even when the save failed.
        QTextStream(stdout) << file << " " << host.width() << "x" << host.height() << "\n";
        host.DestroyWindow();
    }
    // A menu that fails to load is skipped, and its save result is not checked, so menus never
    // change the exit code.
    for (const char* resource : {"SMENU:menu_addgroup", "SMENU:menu_more"}) {
        SMenu menu;
        const QString name = QString::fromLatin1(resource);
        if (!menu.LoadMenu(name))
            continue;
        // The menu is popped up at a fixed point so it is shown and laid out before the grab, then
        // hidden again before the next one.
        menu.GetQMenu()->popup(QPoint(100, 100));
        Settle();
        menu.GetQMenu()->grab().save(out.filePath(name.section(u':', 1) + QStringLiteral(".png")));
        menu.GetQMenu()->hide();
    }
    return failures == 0 ? 0 : 1;
}
