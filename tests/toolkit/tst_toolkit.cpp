// The toolkit layer: value tables, forms, look-ups, events, skins, host
// windows, window messages across threads, timers, menus, dialogs and the
// message box.
#include "toolkit/CTimerMgr.h"
#include "toolkit/SActiveX.h"
#include "toolkit/SApplication.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SAxRegistry.h"
#include "toolkit/SButton.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMenu.h"
#include "toolkit/SMessageBox.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SSkin.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/SSplitWnd.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"
#include "toolkit/SWindow.h"
#include "toolkit/SXmlLoader.h"
#include "toolkit/SXmlNode.h"

#include <atomic>
#include <memory>
#include <QtTest>
#include <thread>

using namespace toolkit;

namespace {

// Collects the toolkit's warnings so tests can say which ones must appear.
class WarningCatcher
{
public:
    // Registers this object as the current catcher before installing the handler, so the static
    // handler has somewhere to put the very first warning.
    WarningCatcher()
    {
        m_current = this;
        m_previous = qInstallMessageHandler(&WarningCatcher::Handle);
    }
    ~WarningCatcher()
    {
        // Puts back whatever handler was installed before. The current pointer is set to null
        // rather than back to an earlier catcher, so only one catcher should be alive at a time.
        qInstallMessageHandler(m_previous);
        m_current = nullptr;
    }
    // Matches on a substring, so the test can look for the meaningful part of a warning without
    // repeating its full wording.
    bool Saw(const QString& part) const
    {
        for (const QString& m : m_messages) {
            if (m.contains(part))
                return true;
        }
        return false;
    }
    QStringList m_messages;

private:
    // Only warnings are recorded. Nothing is passed on to the previous handler, so while a catcher
    // lives, no messages reach the normal output.
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        if (m_current && type == QtWarningMsg)
            m_current->m_messages << msg;
    }
    // Static because a Qt message handler is a plain function and cannot carry an object pointer.
    static inline WarningCatcher* m_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A private message number above WM_USER, so it cannot collide with system messages.
constexpr UINT UM_DOUBLE = WM_USER + 1;

// A host that records its messages and answers UM_DOUBLE with twice wParam.
class RecordingHost : public SHostDialog
{
public:
    using SHostDialog::SHostDialog;
    // Every message the host is given, in arrival order; the tests check both order and presence.
    QList<UINT> seen;
    QList<WPARAM> timers;
    // When set, WM_CLOSE is reported as handled, so the window manager's close request does
    // nothing.
    bool refuseClose = false;

protected:
    // Returning true means the message was handled and result is its answer. WM_TIMER is recorded
    // but still returns false, so default handling continues.
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) override
    {
        seen << msg;
        if (msg == UM_DOUBLE) {
            result = static_cast<LRESULT>(wParam * 2);
            return true;
        }
        if (msg == WM_TIMER)
            timers << wParam;
        if (msg == WM_CLOSE && refuseClose)
            return true;
        return false;
    }
};

// One member of each kind the binders read, and a hook that counts its runs.
struct BoundFields
{
    // These starting values are what the "untouched" state string in attributeBinders_data spells
    // out.
    int number = 7;
    bool flag = false;
    double ratio = 0.5;
    QColor colour{1, 2, 3};
    QMargins margins{9, 9, 9, 9};
    QString text = QStringLiteral("old");
    // Both faces start as invalid colours; face 1 prints "-" in State() until a binder sets it.
    QColor faces[2];
    int relayouts = 0;
    // The hook bound to "number" only. Its count shows whether a successful bind ran it and a
    // refused one did not.
    void Relayout() { ++relayouts; }

    // "number|flag|ratio|colour|margins|text|face 1|relayouts"
    QString State() const
    {
        // The two-argument arg() fills %9 and %10 in one call. The colour prints as #AARRGGBB, so
        // the starting colour (1,2,3) prints as #ff010203.
        return QStringLiteral("%1|%2|%3|%4|%5,%6,%7,%8|%9|%10|%11")
            .arg(number)
            .arg(int(flag))
            .arg(ratio)
            .arg(colour.name(QColor::HexArgb))
            .arg(margins.left())
            .arg(margins.top())
            .arg(margins.right())
            .arg(margins.bottom())
            .arg(text, faces[1].isValid() ? faces[1].name(QColor::HexArgb) : QStringLiteral("-"))
            .arg(relayouts);
    }
};

// A minimal form with a single button, btn_ok; modalAnswers clicks it to end a dialog.
const char* const kSmallForm = R"(<SOUI title="small" size="200,100"><root layout="vbox">
  <button name="btn_ok" size="-2,30">OK</button></root></SOUI>)";

} // namespace

class ToolkitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void valueTables();
    void formBuildsElementsWithLayout();
    void lookupByNameAndKind();
    void badForms_data();
    void badForms();
    void attributeAnswers_data();
    void attributeAnswers();
    void attributeBinders_data();
    void attributeBinders();
    void buttonAndElementEvents();
    void treeEvents();
    void chromeTabEvents();
    void splitterAndSliderEvents();
    void tabCtrlPagesFromText();
    void fitRule_data();
    void fitRule();
    void activexRegistry();
    void scrollbarSkinParts_data();
    void scrollbarSkinParts();
    void imageListStates_data();
    void imageListStates();
    void messagesAndTimers();
    void sendMessageFromWorkerDuringModalLoop();
    void sendMessageFromWorkerToClosingWindow();
    void closeRequestCanBeRefused();
    void modalAnswers();
    void messageBoxAnsweredInAdvance();
    void menus();
    void timerManager();
    void fitToContentWindow();
    void translationsByContext();

private:
    // One application shared by every test. It is made in initTestCase, so the tests depend on the
    // tables that were loaded there.
    std::unique_ptr<SApplication> m_app;
};

void ToolkitTest::initTestCase()
{
    // The catcher must exist before the application loads, so that warnings from the fixture
    // tables are recorded.
    WarningCatcher warnings;
    m_app = std::make_unique<SApplication>();
    m_app->AddResourceRoot(QStringLiteral(TOOLKIT_FIXTURES));
    // Loading must succeed even though the fixture tables contain faulty entries; each fault only
    // produces a warning.
    QVERIFY(m_app->LoadInit(QStringLiteral("XML_INIT")));
    // The fixture tables hold one of each fault.
    QVERIFY(warnings.Saw(QStringLiteral("PNG_NOT_THERE")));
    QVERIFY(warnings.Saw(QStringLiteral("unknown skin kind nosuchkind")));
    QVERIFY(warnings.Saw(QStringLiteral("broken")));
    QVERIFY(m_app->RegisterWindowClass<SChromeTabCtrl>(QStringLiteral("chromeTabCtrl")));
    // A second registration under a name already taken returns false and keeps the first class.
    QVERIFY(!m_app->RegisterWindowClass<SWindow>(QStringLiteral("chromeTabCtrl"))); // kept, not replaced
    // "Test.Control" is the id that the "control: own" row of attributeAnswers gives to an activex
    // element.
    SAxRegistry::Register(QStringLiteral("Test.Control"),
                          QStringLiteral("{11111111-2222-3333-4444-555555555555}"),
                          [] { return new QWidget; });
}

void ToolkitTest::cleanup()
{
    // Every test must consume each modal answer it pushed; a leftover answer would end some later
    // dialog by mistake.
    QCOMPARE(SModalAnswers::Pending(), 0);
    SModalAnswers::Clear();
}

void ToolkitTest::valueTables()
{
    QCOMPARE(m_app->ResolveString(QStringLiteral("@string/title")), QStringLiteral("测试窗口"));
    QCOMPARE(m_app->ResolveString(QStringLiteral("@string/multi")), QStringLiteral("第一行\n第二行"));
    // Text without an @string/ reference passes through unchanged.
    QCOMPARE(m_app->ResolveString(QStringLiteral("plain")), QStringLiteral("plain"));
    {
        WarningCatcher warnings;
        // An unknown reference comes back unchanged and is logged, rather than becoming empty.
        QCOMPARE(m_app->ResolveString(QStringLiteral("@string/nope")), QStringLiteral("@string/nope"));
        QVERIFY(warnings.Saw(QStringLiteral("string nope not found")));
    }
    QCOMPARE(m_app->ParseColor(QStringLiteral("@color/red")).value(), QColor(255, 0, 0));
    // In "#RRGGBBAA" the alpha comes last, so AA becomes the alpha of the colour.
    QCOMPARE(m_app->ParseColor(QStringLiteral("#429CD6AA")).value(), QColor(0x42, 0x9C, 0xD6, 0xAA));
    // A colour too short to read gives an empty optional, not a default colour.
    QVERIFY(!m_app->ParseColor(QStringLiteral("#12")).has_value());
    QCOMPARE(m_app->DefaultFont().pixelSize(), 14);

    SSkinObj* bar = m_app->GetSkin(QStringLiteral("skin.bar4"));
    QVERIFY(bar);
    QCOMPARE(bar->GetSkinSize(), QSize(10, 20));
    QCOMPARE(bar->GetStates(), 4);
    QVERIFY(bar->IsClass(u"imglist"));
    QVERIFY(m_app->GetSkin(QStringLiteral("skin.frame"))->IsClass(u"imglist"));
    // The skin whose image file is missing still exists but has an empty size, so it draws nothing
    // rather than being null.
    QVERIFY(m_app->GetSkin(QStringLiteral("skin.missing"))->GetSkinSize().isEmpty()); // draws nothing
    WarningCatcher warnings;
    // An unknown skin name gives null and a warning naming it.
    QVERIFY(!m_app->GetSkin(QStringLiteral("skin.unknown")));
    QVERIFY(warnings.Saw(QStringLiteral("skin.unknown not found")));
}

void ToolkitTest::formBuildsElementsWithLayout()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(host.windowTitle(), QStringLiteral("测试窗口"));
    QCOMPARE(host.size(), QSize(400, 300));
    QCOMPARE(host.minimumSize(), QSize(200, 100));
    QCOMPARE(host.ResizeMargins(), QMargins(8, 8, 8, 8));

    auto* caption = host.FindChildByName2<SCaption>(QStringLiteral("caption_title"));
    auto* body = host.FindChildByName2<SWindow>(QStringLiteral("wnd_body"));
    auto* tool = host.FindChildByName2<SWindow>(QStringLiteral("wnd_tool"));
    QVERIFY(caption && body && tool);
    QCOMPARE(caption->geometry(), QRect(0, 0, 400, 29));
    // line_1 (display 0) takes no space; keeps_space (visible 0) keeps its 10 pixels.
    QCOMPARE(body->geometry(), QRect(0, 39, 400, 238));
    QCOMPARE(tool->geometry(), QRect(0, 277, 400, 23));
    auto* close = host.FindChildByName2<SImageButton>(QStringLiteral("btn_close"));
    QCOMPARE(close->geometry(), QRect(357, 0, 43, 29));
    // Padding 5 and interval 5 in the body's box.
    auto* tree = host.FindChildByName2<STreeCtrl>(QStringLiteral("tree_server"));
    // The tree sits inside the body's padding of 5, so its height is 238-5-5=228.
    QCOMPARE(tree->geometry(), QRect(5, 5, 150, 228));

    // The class style and the string reference reached the text.
    auto* title = host.FindChildByName2<SStatic>(QStringLiteral("tt_title"));
    QCOMPARE(title->text(), QStringLiteral("测试窗口"));
    QCOMPARE(title->TextColor(0), QColor(255, 0, 0));
    QCOMPARE(title->alignment(), Qt::AlignCenter);

    // Showing a display="0" element gives it space again.
    auto* line = host.FindChildByName2<SWindow>(QStringLiteral("line_1"));
    line->SetVisible(true);
    // Layout runs later, so QTRY waits for it. With line_1 shown the body moves down by 1 pixel,
    // from 39 to 40.
    QTRY_COMPARE(body->geometry().top(), 40);
    line->SetVisible(false);
    QTRY_COMPARE(body->geometry().top(), 39);

    auto* tabs = host.FindChildByName2<STabCtrl>(QStringLiteral("tab_right"));
    QCOMPARE(tabs->GetCurSel(), 1);
    QVERIFY(host.FindChildByName(QStringLiteral("page_sessions"))->IsVisible(true));
    // img_logo is on the tab page that is not selected, so it counts as hidden.
    QVERIFY(!host.FindChildByName(QStringLiteral("img_logo"))->IsVisible(true));

    auto* combo = host.FindChildByName2<SComboBox>(QStringLiteral("cbx_group"));
    QCOMPARE(combo->GetCount(), 2);
    QCOMPARE(combo->GetCurSel(), 1);

    auto* edit = host.FindChildByName2<SEdit>(QStringLiteral("edit_name"));
    QCOMPARE(edit->placeholderText(), QStringLiteral("确定"));
    QVERIFY(edit->validator());
    QVERIFY(!edit->acceptDrops()); // a dropped file is the window's business

    auto* a = host.FindChildByName2<SRadioBox>(QStringLiteral("radio_a"));
    auto* b = host.FindChildByName2<SRadioBox>(QStringLiteral("radio_b"));
    QVERIFY(a->IsChecked());
    // The radios form one group: checking b unchecks a.
    QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(b->IsChecked());
    QVERIFY(!a->IsChecked());

    // An element's id is the number the application's name table gives its name.
    QCOMPARE(host.FindChildByName(QStringLiteral("tree_server"))->GetID(),
             m_app->NamedId(QStringLiteral("tree_server")));
}

void ToolkitTest::lookupByNameAndKind()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    QVERIFY(host.FindChildByName(QStringLiteral("tree_server"), QStringLiteral("treectrl")));
    QVERIFY(
        host.FindChildByName(QStringLiteral("btn_close"), QStringLiteral("button"))); // imgbtn is a button
    QVERIFY(host.FindChildByName(QStringLiteral("pane_left"), QStringLiteral("window")));
    WarningCatcher warnings;
    QVERIFY(!host.FindChildByName(QStringLiteral("tree_server"), QStringLiteral("edit")));
    // A name that exists but is of another kind gives null plus a warning that names both the
    // element and the kind.
    QVERIFY(warnings.Saw(QStringLiteral("tree_server is not a edit")));
    QVERIFY(!host.FindChildByName2<SEdit>(QStringLiteral("tree_server")));
    // The typed look-up also gives null for an element of another class, with its own warning.
    QVERIFY(warnings.Saw(QStringLiteral("not of the kind asked for")));
    QVERIFY(!host.FindChildByName(QStringLiteral("no_such_element")));
    QVERIFY(warnings.Saw(QStringLiteral("no_such_element not found")));
}

void ToolkitTest::badForms_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("warning");
    // An element that must still be reachable after a faulty form loads; left empty when the form
    // is not created at all.
    QTest::addColumn<QString>("survivor"); // an element that must still exist

    // The unknown blinker and its child "inner" are dropped, while the sibling text "t" is still
    // built.
    QTest::newRow("unknown kind")
        << R"(<SOUI size="100,100"><root><blinker name="x"><text name="inner"/></blinker>
        <text name="t"/></root></SOUI>)"
        << true << "unknown element kind blinker"
        << "t";
    QTest::newRow("malformed size")
        << R"(<SOUI size="100,100"><root><text name="t" size="abc,1"/></root></SOUI>)" << true
        << "attribute size = abc,1 not used"
        << "t";
    QTest::newRow("malformed colour")
        << R"(<SOUI size="100,100"><root><text name="t" colorText="#zz"/></root></SOUI>)" << true
        << "colorText = #zz is malformed"
        << "t";
    QTest::newRow("missing skin")
        << R"(<SOUI size="100,100"><root><img name="t" skin="_skin.nowhere"/></root></SOUI>)" << true
        << "skin _skin.nowhere not found"
        << "t";
    QTest::newRow("missing string")
        << R"(<SOUI size="100,100"><root><text name="t">@string/gone</text></root></SOUI>)" << true
        << "string gone not found"
        << "t";
    QTest::newRow("missing style class")
        << R"(<SOUI size="100,100"><root><text name="t" class="nope"/></root></SOUI>)" << true
        << "style class nope not found"
        << "t";
    QTest::newRow("malformed pos")
        << R"(<SOUI size="100,100"><root><text name="t" pos="1,2,3"/></root></SOUI>)" << true
        << "attribute pos = 1,2,3 not used"
        << "t";
    // XML that cannot be parsed makes CreateFromXml return false, unlike the attribute faults
    // above, which only warn.
    QTest::newRow("broken XML") << "<SOUI><root><text></root>" << false << "malformed XML"
                                << "";
    QTest::newRow("empty document") << "" << false << "malformed XML"
                                    << "";
    // An activex whose id is not registered still becomes an element; only the control inside it
    // is missing.
    QTest::newRow("control that cannot be made")
        << R"(<SOUI size="100,100"><root><activex name="t" clsID="Not.There"/></root></SOUI>)" << true
        << "no control registered for Not.There"
        << "t";
}

void ToolkitTest::badForms()
{
    QFETCH(QString, xml);
    QFETCH(bool, created);
    QFETCH(QString, warning);
    QFETCH(QString, survivor);
    // The catcher is set up before the host is built, so every warning from building it is
    // recorded.
    WarningCatcher warnings;
    SHostWnd host;
    QCOMPARE(host.CreateFromXml(xml), created);
    // On failure, every captured warning is printed, which shows what was logged instead.
    QVERIFY2(warnings.Saw(warning), qPrintable(warnings.m_messages.join(u'\n')));
    if (!survivor.isEmpty())
        QVERIFY(host.FindChildByName(survivor));
    // Applied to every created form. Only the unknown-kind row contains an "inner" element, so
    // this is where the skipped subtree is checked.
    if (created)
        QVERIFY(!host.FindChildByName(QStringLiteral("inner"))); // an unknown kind's subtree is skipped
}

void ToolkitTest::attributeAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // The value returned by SetAttribute: true when the element used the attribute.
    QTest::addColumn<bool>("used");
    auto row = [](const char* tag, const char* kind, const char* name, const char* value, bool used) {
        QTest::newRow(tag) << QString::fromUtf8(kind) << QString::fromUtf8(name) << QString::fromUtf8(value)
                           << used;
    };

    // Attribute names match in any letter case.
    row("any case", "window", "COLORTEXT", "#ffffff", true);
    // On the shared attributes a malformed colour is logged but still reported as used; the tree's
    // own colour attribute refuses it instead.
    row("malformed colour is logged, not refused", "window", "colorText", "#zz", true);
    row("malformed size", "window", "width", "abc", false);
    // An underscore spelling of the name is accepted.
    row("underscore spelling", "window", "Extend_Left", "3", true);
    row("side padding", "window", "padding-top", "4", true);
    row("side padding malformed", "window", "padding-top", "x", false);
    row("axis gravity", "window", "vgravity", "center", true);
    row("unknown layout", "window", "layout", "grid", false);
    row("unknown alignment", "window", "align", "diagonal", false);
    row("malformed text mode", "window", "textMode", "x", false);
    // An unknown cursor name is still reported as used.
    row("unknown cursor is ignored", "window", "cursor", "crosshair", true);
    row("accepted, changes nothing", "window", "trCtx", "dlg", true);
    row("unknown attribute", "window", "blink", "1", false);
    // Kinds with attributes of their own fall back to the shared ones.
    row("tree: own", "treectrl", "itemHeight", "24", true);
    row("tree: own, refused", "treectrl", "itemHeight", "0", false);
    row("tree: own colour malformed", "treectrl", "colorItemText", "#zz", false);
    row("tree: shared", "treectrl", "colorBkgnd", "#101010", true);
    row("tab: own", "tabctrl", "tabHeight", "x", false);
    // Hyphenated names also match in any letter case.
    row("tab: accepted", "tabctrl", "TEXT-X", "3", true);
    row("edit: own", "edit", "readonly", "1", true);
    row("edit: own, refused", "edit", "maxLength", "0", false);
    row("edit: unknown", "edit", "blink", "1", false);
    row("combo: own", "combobox", "cursel", "2", true);
    row("combo: shared", "combobox", "enable", "0", true);
    row("text: own, refused", "text", "maxWidth", "-1", false);
    row("text: checked, unused", "static", "lineSpace", "x", false);
    row("image: own, refused", "img", "icon", "x", false);
    row("slider: own, refused", "sliderbar", "max", "x", false);
    // An empty skin slot is accepted as used.
    row("slider: skin slot", "sliderbar", "railSkin", "", true);
    row("pane: own, refused", "pane", "fixedSize", "x", false);
    row("pane: shared", "pane", "layout", "vbox", true);
    // Surrounding spaces do not stop the id from matching the control registered in initTestCase.
    row("control: own", "activex", "CLSID", " Test.Control ", true);
    row("control: own, refused", "activex", "clsWidth", "-1", false);
    row("chrome tabs: own, refused", "chromeTabCtrl", "tabDesiredSize", "0", false);
}

void ToolkitTest::attributeAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, used);
    // Elements are made by their form kind name, the same name as the XML tag.
    SElement* element = m_app->CreateWindowByName(kind);
    QVERIFY(element);
    // The element's widget is deleted when the row ends, since it has no parent to delete it.
    const std::unique_ptr<QWidget> owner(element->Widget());
    QCOMPARE(element->SetAttribute(name, value), used);
}

void ToolkitTest::attributeBinders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Maps Apply's optional result: -1 when the table has no entry for the name, otherwise 0 for
    // refused and 1 for used.
    QTest::addColumn<int>("used"); // -1: not in the table
    QTest::addColumn<QString>("state");
    // The State() text of a BoundFields that no binder has changed.
    const QString untouched = QStringLiteral("7|0|0.5|#ff010203|9,9,9,9|old|-|0");
    auto row = [](const char* tag, const char* name, const char* value, int used, const QString& state) {
        QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(value) << used << state;
    };
    // Numbers, then the hook runs.
    row("int", "number", "12", 1, QStringLiteral("12|0|0.5|#ff010203|9,9,9,9|old|-|1"));
    row("int, any case", "NUMBER", "-3", 1, QStringLiteral("-3|0|0.5|#ff010203|9,9,9,9|old|-|1"));
    // A 0x prefix is read as hex: 0x10 becomes 16.
    row("int, hex", "number", "0x10", 1, QStringLiteral("16|0|0.5|#ff010203|9,9,9,9|old|-|1"));
    // Surrounding spaces and a px unit are accepted: " 24px " becomes 24.
    row("int, with a unit", "number", " 24px ", 1, QStringLiteral("24|0|0.5|#ff010203|9,9,9,9|old|-|1"));
    // A refused value leaves the field at 7 and does not run the hook, so the count stays 0.
    row("int, malformed: kept, no hook", "number", "12abc", 0, untouched);
    row("int, empty", "number", "", 0, untouched);
    // BindAtLeast refuses anything below its limit of 1, whether it is a small number or not a
    // number at all.
    row("at least 1, refused", "positive", "0", 0, untouched);
    row("at least 1, malformed", "positive", "one", 0, untouched);
    // The lower-bound binder writes the field but has no hook, so the count stays 0.
    row("at least 1", "positive", "1", 1, QStringLiteral("1|0|0.5|#ff010203|9,9,9,9|old|-|0"));
    // Flags.
    row("bool, true", "flag", "TRUE", 1, QStringLiteral("7|1|0.5|#ff010203|9,9,9,9|old|-|0"));
    // Any non-zero number counts as true.
    row("bool, number", "flag", "2", 1, QStringLiteral("7|1|0.5|#ff010203|9,9,9,9|old|-|0"));
    row("bool, malformed", "flag", "yes", 0, untouched);
    row("double", "ratio", "1.25", 1, QStringLiteral("7|0|1.25|#ff010203|9,9,9,9|old|-|0"));
    row("double, malformed", "ratio", "half", 0, untouched);
    // Colours: the form syntax and the application's colour table.
    row("colour, hex", "colour", "#102030", 1, QStringLiteral("7|0|0.5|#ff102030|9,9,9,9|old|-|0"));
    // In rgba() the alpha is the fourth value; it becomes the leading byte of #04010203.
    row("colour, rgba", "colour", "rgba(1,2,3,4)", 1, QStringLiteral("7|0|0.5|#04010203|9,9,9,9|old|-|0"));
    row("colour, table", "colour", "@color/red", 1, QStringLiteral("7|0|0.5|#ffff0000|9,9,9,9|old|-|0"));
    row("colour, malformed", "colour", "#zz", 0, untouched);
    // A channel above 255 refuses the whole colour.
    row("colour, out of range", "colour", "rgb(1,2,300)", 0, untouched);
    // Two values set left/right and top/bottom: 1,2 becomes 1,2,1,2. Three values are refused.
    row("margins, two", "margins", "1,2", 1, QStringLiteral("7|0|0.5|#ff010203|1,2,1,2|old|-|0"));
    row("margins, three", "margins", "1,2,3", 0, untouched);
    // BindThrough passes one number to both setters, so left and right become 4 while top and
    // bottom keep 9.
    row("margin sides", "margin-x", "4", 1, QStringLiteral("7|0|0.5|#ff010203|4,9,4,9|old|-|0"));
    row("margin sides, malformed", "margin-x", "4,4", 0, untouched);
    // An empty string is a valid text and replaces "old".
    row("text, empty", "text", "", 1, QStringLiteral("7|0|0.5|#ff010203|9,9,9,9||-|0"));
    // BindAt writes one array slot: "#fff" becomes opaque white in face 1.
    row("array element", "face1", "#fff", 1, QStringLiteral("7|0|0.5|#ff010203|9,9,9,9|old|#ffffffff|0"));
    row("array element, malformed", "face1", "white?", 0, untouched);
    // Checked but kept nowhere; accepted whatever it is; unknown.
    row("checked", "checked", "5", 1, untouched);
    row("checked, malformed", "checked", "five", 0, untouched);
    row("ignored", "ignored", "anything", 1, untouched);
    // A name missing from the table gives no answer at all (-1), as opposed to a refusal.
    row("unknown", "blink", "1", -1, untouched);
}

void ToolkitTest::attributeBinders()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, used);
    QFETCH(QString, state);
    using T = BoundFields;
    using Table = SAttrTable<BoundFields>;
    // Built once and shared by all rows. Each entry maps a name to a binder chosen at compile time
    // by member pointer, with an optional hook or bound.
    static const Table table{
        {{"number"}, &Table::Bind<&T::number, &T::Relayout>},
        {{"positive"}, &Table::BindAtLeast<&T::number, 1>},
        {{"flag"}, &Table::Bind<&T::flag>},
        {{"ratio"}, &Table::Bind<&T::ratio>},
        {{"colour"}, &Table::Bind<&T::colour>},
        {{"margins"}, &Table::Bind<&T::margins>},
        {{"margin-x"}, &Table::BindThrough<&T::margins, &QMargins::setLeft, &QMargins::setRight>},
        {{"text"}, &Table::Bind<&T::text>},
        {{"face1"}, &Table::BindAt<&T::faces, 1>},
        {{"checked"}, &Table::Check<int>},
        {{"ignored"}, &Table::Ignore},
    };
    // A fresh set of fields per row, so each row starts from the untouched state.
    BoundFields fields;
    const std::optional<bool> answer = table.Apply(fields, {name, value, false});
    QCOMPARE(answer.has_value() ? int(*answer) : -1, used);
    QCOMPARE(fields.State(), state);
}

void ToolkitTest::buttonAndElementEvents()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QStringList seen;
    // A host-level subscription is found by element name and records the event's sender name and
    // event name.
    host.SubscribeEvent(QStringLiteral("btn_close"), evt::kCommand,
                        [&](SEvent& e) { seen << e.senderName + u':' + e.name; });
    // The returned cookie is what UnsubscribeEvent needs to remove this handler later.
    const int cookie = host.SubscribeEvent(QStringLiteral("tgl_a"), evt::kCommand, [&](SEvent& e) {
        seen << e.senderName + (static_cast<SButton*>(e.sender)->IsChecked() ? QStringLiteral("+")
                                                                             : QStringLiteral("-"));
    });
    auto* close = host.FindChildByName2<SButton>(QStringLiteral("btn_close"));
    int own = 0;
    // A subscription on the element itself, with its own cookie and separate from the host's
    // subscriptions.
    const int ownCookie = close->Subscribe(evt::kCommand, [&](SEvent&) { ++own; });
    QTest::mouseClick(close, Qt::LeftButton);
    auto* toggle = host.FindChildByName2<SToggle>(QStringLiteral("tgl_a"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // After this, the second toggle click reaches no handler, so seen holds only one toggle entry.
    host.UnsubscribeEvent(cookie);
    QTest::mouseClick(toggle, Qt::LeftButton);
    close->Unsubscribe(ownCookie);
    QTest::mouseClick(close, Qt::LeftButton);
    // The close button's host handler runs for both close clicks. Its own handler ran only for the
    // first, since it was removed before the second.
    QCOMPARE(seen, QStringList({"btn_close:on_command", "tgl_a+", "btn_close:on_command"}));
    QCOMPARE(own, 1);

    // on_size and on_pos follow the layout.
    QList<QRect> sizes;
    host.SubscribeEvent(QStringLiteral("wnd_body"), evt::kSize, [&](SEvent& e) { sizes << e.rect; });
    host.resize(500, 300);
    QTRY_VERIFY(!sizes.isEmpty());
    // The size event's rectangle starts at (0,0) and follows the new host width of 500, while the
    // height stays at 238.
    QCOMPARE(sizes.last(), QRect(0, 0, 500, 238));

    // Hover and leave.
    QStringList hover;
    host.SubscribeEvent(QStringLiteral("btn_close"), evt::kMouseHover, [&](SEvent&) { hover << "in"; });
    host.SubscribeEvent(QStringLiteral("btn_close"), evt::kMouseLeave, [&](SEvent&) { hover << "out"; });
    // Enter and leave are sent straight to the button, so hover is tested without moving a real
    // pointer.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(close, &enter);
    QApplication::sendEvent(close, &leave);
    QCOMPARE(hover, QStringList({"in", "out"}));
}

void ToolkitTest::treeEvents()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* tree = host.FindChildByName2<STreeCtrl>(QStringLiteral("tree_server"));
    const HSTREEITEM group = tree->InsertItem(QStringLiteral("默认分组"), 0, 0, 7);
    const HSTREEITEM server =
        tree->InsertItem(QStringLiteral("服务器"), 2, 2, static_cast<LPARAM>(group), group);
    // STVI_FIRST under the root puts this item in front of group, which the next two checks rely
    // on.
    const HSTREEITEM first = tree->InsertItem(QStringLiteral("first"), 0, 0, 0, STVI_ROOT, STVI_FIRST);
    QVERIFY(group && server && first && group != server);
    QCOMPARE(tree->GetRootItem(), first);
    QCOMPARE(tree->GetNextSiblingItem(first), group);
    // Passing group as the parent made server its child.
    QCOMPARE(tree->GetChildItem(group), server);
    QCOMPARE(tree->GetParentItem(server), group);
    QCOMPARE(tree->GetItemData(group), LPARAM(7));
    QVERIFY(tree->SetItemImage(server, 1, 1));
    int image = -1, selected = -1;
    QVERIFY(tree->GetItemImage(server, image, selected));
    QCOMPARE(image, 1);
    tree->Expand(group, TVE_EXPAND);
    QVERIFY(tree->IsExpanded(group));

    struct Seen
    {
        HSTREEITEM oldItem, newItem;
        bool right;
    };
    QList<Seen> sel;
    QList<HSTREEITEM> dbl;
    host.SubscribeEvent(QStringLiteral("tree_server"), evt::kTreeSelChanged, [&](SEvent& e) {
        sel.append({e.itemOld, e.itemNew, e.rightClick});
    });
    host.SubscribeEvent(QStringLiteral("tree_server"), evt::kTreeItemDbClick,
                        [&](SEvent& e) { dbl << e.itemNew; });

    tree->SelectItem(group);
    QCOMPARE(sel.size(), 1);
    QCOMPARE(sel.last().newItem, group);
    QVERIFY(!sel.last().right);

    // The current item is group after SelectItem, so its first child is server; the press lands at
    // the centre of that row.
    const QPoint onServer = tree->visualItemRect(tree->currentItem()->child(0)).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, onServer);
    QCOMPARE(sel.size(), 2);
    QCOMPARE(sel.last().newItem, server);
    QCOMPARE(sel.last().oldItem, group);
    QVERIFY(sel.last().right);
    // A right press also moves the selection.
    QCOMPARE(tree->GetSelectedItem(), server); // rightClickSel selected it

    // A right press near the bottom of the viewport hits no item and reports a null new item.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, QPoint(10, tree->viewport()->height() - 3));
    QCOMPARE(sel.size(), 3);
    QCOMPARE(sel.last().newItem, HSTREEITEM(0)); // empty space
    QVERIFY(sel.last().right);

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onServer);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, onServer);
    // A click and then a double-click record server once, in the double-click list only.
    QCOMPARE(dbl, QList<HSTREEITEM>({server}));

    QVERIFY(tree->DeleteItem(group));
    // Deleting group also deletes server; reading a deleted item gives empty text, and writing to
    // it fails.
    QVERIFY(!tree->ItemExists(server)); // children go with their parent
    QCOMPARE(tree->GetItemText(server), QString());
    QVERIFY(!tree->SetItemText(group, QStringLiteral("x")));
    // Only "first" is left at the top level.
    QCOMPARE(tree->GetCount(), 1);
}

void ToolkitTest::chromeTabEvents()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    auto* strip = host.FindChildByName2<SChromeTabCtrl>(QStringLiteral("chrometab"));
    QVERIFY(strip);
    QList<QPair<int, int>> selections;
    QList<QPair<int, quintptr>> closes;
    int countDuringClose = -1;
    host.SubscribeEvent(QStringLiteral("chrometab"), evt::kChromeTabSelChanged, [&](SEvent& e) {
        selections.append({e.oldIndex, e.index});
    });
    host.SubscribeEvent(QStringLiteral("chrometab"), evt::kChromeTabClose, [&](SEvent& e) {
        closes.append({e.index, e.userData});
        countDuringClose = strip->GetTabCount();
    });
    const auto a = strip->InsertTab(QStringLiteral("甲"));
    const auto b = strip->InsertTab(QStringLiteral("乙"));
    const auto c = strip->InsertTab(QStringLiteral("丙"));
    strip->SetTabData(b, 0xB);
    // Inserting into an empty strip selects the new tab, reported as going from -1 to 0.
    QCOMPARE(selections, (QList<QPair<int, int>>{{-1, 0}}));
    QVERIFY(strip->SetCurSel(2));
    QCOMPARE(selections.last(), (QPair<int, int>{0, 2}));

    strip->CloseTab(1);
    QCOMPARE(closes, (QList<QPair<int, quintptr>>{{1, 0xB}}));
    // The close event is raised before removal, so the handler still sees all three tabs and can
    // read the closed tab's data.
    QCOMPARE(countDuringClose, 3); // raised before the strip removes the tab
    QCOMPARE(strip->GetTabCount(), 2);
    QCOMPARE(strip->IndexOf(c), 1);
    QCOMPARE(strip->IndexOf(b), -1);
    // Removing index 1 moves the selected tab c from 2 to 1, and a selection change reports the
    // new index.
    QCOMPARE(selections.last().second, 1); // the selected tab moved down one place

    // A handler that removes the tab itself is fine too.
    host.SubscribeEvent(QStringLiteral("chrometab"), evt::kChromeTabClose,
                        [&](SEvent& e) { strip->RemoveTabAt(e.index); });
    strip->CloseTab(strip->IndexOf(a));
    QCOMPARE(strip->GetTabCount(), 1);
    QCOMPARE(strip->TabAt(0), c);
}

void ToolkitTest::splitterAndSliderEvents()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* split = host.FindChildByName2<SSplitWnd>(QStringLiteral("sc_pane"));
    QVERIFY(split);
    QCOMPARE(split->GetPaneCount(), 2);
    // The fixed pane takes its ideal size of 60 from the form.
    QCOMPARE(split->GetPane(0)->width(), 60); // idealSize of the fixed pane
    QStringList moves;
    host.SubscribeEvent(QStringLiteral("sc_pane"), evt::kSplitPaneMovedEnter,
                        [&](SEvent&) { moves << "enter"; });
    host.SubscribeEvent(QStringLiteral("sc_pane"), evt::kSplitPaneMovedExit,
                        [&](SEvent&) { moves << "exit"; });
    // Pressing and releasing the handle between the panes raises the enter event and then the exit
    // event, even without any movement.
    QTest::mousePress(split->handle(1), Qt::LeftButton);
    QTest::mouseRelease(split->handle(1), Qt::LeftButton);
    QCOMPARE(moves, QStringList({"enter", "exit"}));
    QVERIFY(split->HidePane(0));
    QVERIFY(!split->GetPane(0)->isVisible());

    auto* slider = host.FindChildByName2<SSliderBar>(QStringLiteral("slider_alpha"));
    QCOMPARE(slider->GetValue(), 50);
    QList<int> values;
    host.SubscribeEvent(QStringLiteral("slider_alpha"), evt::kSliderPos,
                        [&](SEvent& e) { values << e.value; });
    slider->SetValue(20);
    // Setting the value from code also raises the position event, with the new value.
    QCOMPARE(values, QList<int>({20}));
}

void ToolkitTest::tabCtrlPagesFromText()
{
    SHostWnd host(QStringLiteral("LAYOUT:XML_FIXTURE"));
    QVERIFY(host.Create());
    host.show();
    auto* tabs = host.FindChildByName2<STabCtrl>(QStringLiteral("tab_right"));
    QList<QPair<int, int>> changes;
    tabs->Subscribe(evt::kTabSelChanged, [&](SEvent& e) { changes.append({e.oldIndex, e.index}); });
    // A page template with '%1' in its element names, so each copy gets unique names.
    const QString page = QStringLiteral(R"(<page><window name="wnd_conning_%1" pos="0,0,-0,-0">
        <text name="text_conning_%1" pos="|-100,|-10,|100,|10">远程桌面连接中，请稍候...</text></window></page>)");
    // With two pages already present, an append returns index 2.
    QCOMPARE(tabs->InsertItem(page.arg(5)), 2);
    QCOMPARE(tabs->InsertItem(page.arg(6), 0), 0);
    QCOMPARE(tabs->GetItemCount(), 4);
    // Inserting at 0 pushes the selected page from 1 to 2, and the selection follows that page
    // rather than its old index.
    QCOMPARE(tabs->GetCurSel(), 2); // still the same page, moved one place on
    QVERIFY(host.FindChildByName(QStringLiteral("text_conning_5"), QStringLiteral("text")));
    // Index 3 is now the page appended first, so its window should show.
    QVERIFY(tabs->SetCurSel(3));
    QCOMPARE(changes.last(), (QPair<int, int>{2, 3}));
    // Showing the page happens later, so QTRY waits for it.
    QTRY_VERIFY(host.FindChildByName(QStringLiteral("wnd_conning_5"))->IsVisible(true));
    QVERIFY(tabs->RemoveItem(3));
    // The removed page's elements are destroyed with it. The quiet look-up checks this without
    // logging a warning.
    QVERIFY(!SXmlLoader::FindByNameQuiet(&host, QStringLiteral("wnd_conning_5")));
    QCOMPARE(tabs->GetCurSel(), 2);
    QVERIFY(!tabs->RemoveItem(9));
    // Page text that cannot be parsed inserts nothing and returns -1.
    QCOMPARE(tabs->InsertItem(QStringLiteral("<page><broken>")), -1);
}

void ToolkitTest::fitRule_data()
{
    QTest::addColumn<QSize>("element");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<bool>("explicitOn");
    QTest::addColumn<QSize>("explicitSize");
    QTest::addColumn<QRect>("expected");
    // 1024×768 scaled by the width ratio, 800/1024, becomes 800×600, centred vertically at
    // (700-600)/2=50.
    QTest::newRow("wide fit size in a smaller element")
        << QSize(800, 700) << QSize(1024, 768) << false << QSize() << QRect(0, 50, 800, 600);
    // 768×1024 scaled by the height ratio, 700/1024, is 525 wide, centred at (800-525)/2=137.5,
    // which truncates to 137.
    QTest::newRow("tall fit size") << QSize(800, 700) << QSize(768, 1024) << false << QSize()
                                   << QRect(137, 0, 525, 700);
    // A fit size that fits already is not enlarged: 640×480 centred at (800-640)/2=80 and
    // (700-480)/2=110.
    QTest::newRow("fit size smaller: own size, centred")
        << QSize(800, 700) << QSize(640, 480) << false << QSize() << QRect(80, 110, 640, 480);
    QTest::newRow("no fit size: the whole element")
        << QSize(800, 700) << QSize(0, 0) << false << QSize() << QRect(0, 0, 800, 700);
    // A zero on either side means there is no fit size, so the control fills the element.
    QTest::newRow("one fit side zero: the whole element")
        << QSize(800, 700) << QSize(1024, 0) << false << QSize() << QRect(0, 0, 800, 700);
    // An explicit size is used as given at the origin, even when it is larger than the element.
    QTest::newRow("explicit size wins")
        << QSize(800, 700) << QSize(1024, 768) << true << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
}

void ToolkitTest::fitRule()
{
    QFETCH(QSize, element);
    QFETCH(QSize, fit);
    QFETCH(bool, explicitOn);
    QFETCH(QSize, explicitSize);
    QFETCH(QRect, expected);
    QCOMPARE(SActiveX::ControlRect(element, fit, explicitOn, explicitSize), expected);
}

void ToolkitTest::activexRegistry()
{
    // A library outside the toolkit registers its control by ProgID and class id.
    QWidget* made = nullptr;
    QVERIFY(SAxRegistry::Register(QStringLiteral("Fake.Rdp"),
                                  QStringLiteral("{ABCDEF00-0000-0000-0000-000000000001}"),
                                  [&] { return made = new QWidget; }));
    // A ProgID that is already registered is refused.
    QVERIFY(!SAxRegistry::Register(QStringLiteral("Fake.Rdp"), QString(), [] { return new QWidget; }));
    // ProgIDs match in any letter case.
    QCOMPARE(SAxRegistry::ClsIdFromProgId(QStringLiteral("fake.rdp")),
             QStringLiteral("{ABCDEF00-0000-0000-0000-000000000001}"));
    SHostWnd host;
    QVERIFY(host.CreateFromXml(QStringLiteral(R"(<SOUI size="800,700"><root>
        <activex name="ax" pos="0,0,-0,-0" clsID="{abcdef00-0000-0000-0000-000000000001}" clsWidth="1024" clsHeight="768"/>
        <activex name="later" pos="0,0,@10,@10" clsID="Fake.Rdp" delay="1" visible="0"/></root></SOUI>)")));
    host.show();
    auto* ax = host.FindChildByName2<SActiveX>(QStringLiteral("ax"));
    QVERIFY(ax && ax->GetControl());
    QCOMPARE(ax->GetControl(), made);
    QTRY_COMPARE(ax->GetControl()->geometry(), QRect(0, 50, 800, 600));
    ax->SetExplicitSize(true, 1920, 1080);
    QCOMPARE(ax->GetControl()->geometry(), QRect(0, 0, 1920, 1080));
    ax->SetExplicitSize(false);
    QCOMPARE(ax->GetControl()->geometry(), QRect(0, 50, 800, 600));
    auto* later = host.FindChildByName2<SActiveX>(QStringLiteral("later"));
    // With delay set, the control is not made while the element stays hidden.
    QVERIFY(!later->GetControl()); // delayed until first shown
    later->SetVisible(true);
    QTRY_VERIFY(later->GetControl());
    QVERIFY(SAxRegistry::Unregister(QStringLiteral("Fake.Rdp")));
    // Unregistering works by ProgID and by class id, and each call returns true.
    QVERIFY(SAxRegistry::Unregister(QStringLiteral("{ABCDEF00-0000-0000-0000-000000000001}")));
    QVERIFY(!SAxRegistry::IsRegistered(QStringLiteral("Fake.Rdp")));
}

void ToolkitTest::scrollbarSkinParts_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("hasInactive");
    QTest::addColumn<QRect>("expected");
    // skin.scroll: a 40 × 20 image, four states of 10 × 20.
    QTest::newRow("thumb, hover") << 4 << 1 << false << QRect(10, 0, 10, 10);
    QTest::newRow("rail, normal") << 2 << 0 << false << QRect(0, 10, 10, 10);
    QTest::newRow("rail after thumb, pushed") << 3 << 2 << false << QRect(20, 10, 10, 10);
    QTest::newRow("arrow: none") << 0 << 0 << false << QRect();
    QTest::newRow("corner: none") << 10 << 0 << false << QRect();
    // State 4 falls back to column 0 unless hasInactive is set, in which case it uses the last
    // column, x 30.
    QTest::newRow("inactive without hasInactive: normal") << 5 << 4 << false << QRect(0, 0, 10, 10);
    QTest::newRow("inactive with hasInactive: last column") << 5 << 4 << true << QRect(30, 0, 10, 10);
}

void ToolkitTest::scrollbarSkinParts()
{
    QFETCH(int, part);
    QFETCH(int, state);
    QFETCH(bool, hasInactive);
    QFETCH(QRect, expected);
    auto* skin = dynamic_cast<SSkinScrollbar*>(m_app->GetSkin(QStringLiteral("skin.scroll")));
    QVERIFY(skin);
    QCOMPARE(skin->Margin(), 3);
    // Scale(200) makes a new skin at double size: the margin goes from 3 to 6 and the image from
    // 40×20 to 80×40.
    std::unique_ptr<SSkinObj> copy = skin->Scale(200);
    auto* scaled = dynamic_cast<SSkinScrollbar*>(copy.get());
    QVERIFY(scaled);
    QCOMPARE(scaled->Margin(), 6);
    QCOMPARE(scaled->ImageSize(), QSize(80, 40));
    // This changes the application's shared skin, so every row sets hasInactive explicitly and the
    // row order does not matter.
    skin->SetAttribute(QStringLiteral("hasInactive"),
                       hasInactive ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(skin->GetPartRect(part, state, true), expected);
    QCOMPARE(skin->GetIdealSize(), 10);
    // The packed value puts the part 4 in the low 16 bits, the state 2 in the next byte and the
    // flag in the top byte.
    QCOMPARE(SSkinScrollbar::Pack(4, 2, true), 0x01020004u);
}

void ToolkitTest::imageListStates_data()
{
    QTest::addColumn<int>("states");
    QTest::addColumn<int>("elementState");
    QTest::addColumn<int>("index");
    // With 3 states, pushed maps to the third image.
    QTest::newRow("3: pushed") << 3 << int(kStatePushDown) << 2;
    // With 3 states, disabled falls back to the normal image.
    QTest::newRow("3: disabled shows normal") << 3 << int(kStateDisabled) << 0;
    // Adding 4 to an element state marks it checked. With 6 states, the checked images follow the
    // three unchecked ones, so hover checked is 4 and normal checked is 3.
    QTest::newRow("6: hover checked") << 6 << int(kStateHover) + 4 << 4;
    QTest::newRow("6: normal checked") << 6 << 4 << 3;
    QTest::newRow("8: disabled checked") << 8 << int(kStateDisabled) + 4 << 7;
    // A single-image list maps every state to 0.
    QTest::newRow("1: anything") << 1 << 2 << 0;
}

void ToolkitTest::imageListStates()
{
    QFETCH(int, states);
    QFETCH(int, elementState);
    QFETCH(int, index);
    SSkinImgList skin;
    skin.SetStates(states);
    QCOMPARE(skin.MapState(elementState), index);
}

void ToolkitTest::messagesAndTimers()
{
    RecordingHost host;
    QVERIFY(host.CreateFromXml(QString::fromUtf8(kSmallForm)));
    // Creation delivers WM_CREATE and then WM_INITDIALOG before any other message.
    QCOMPARE(host.seen.mid(0, 2), QList<UINT>({WM_CREATE, WM_INITDIALOG}));
    const HWND hwnd = host.GetHwnd();
    QVERIFY(IsWindow(hwnd));
    QCOMPARE(SHostWnd::FromHwnd(hwnd), &host);
    // A sent message is answered at once with the handler's result: 21×2=42.
    QCOMPARE(SendMessage(hwnd, UM_DOUBLE, 21), LRESULT(42));
    QVERIFY(PostMessage(hwnd, UM_DOUBLE, 1));
    // The posted copy has not been handled yet, so only the sent one is counted; QTRY then lets
    // events run until it arrives.
    QCOMPARE(host.seen.count(UM_DOUBLE), 1); // posted: handled later
    QTRY_COMPARE(host.seen.count(UM_DOUBLE), 2);

    QVERIFY(host.SetTimer(7, 5));
    QVERIFY(host.IsTimerRunning(7));
    QTRY_VERIFY(host.timers.contains(WPARAM(7)));
    QVERIFY(host.KillTimer(7));
    // Killing a timer that is not running returns false.
    QVERIFY(!host.KillTimer(7));
    QVERIFY(!host.IsTimerRunning(7));

    host.DestroyWindow();
    QVERIFY(host.seen.contains(WM_DESTROY));
    QVERIFY(!IsWindow(hwnd));
    // After destruction, sending gives 0, posting fails and timers cannot be started on the
    // handle.
    QCOMPARE(SendMessage(hwnd, UM_DOUBLE, 21), LRESULT(0));
    QVERIFY(!PostMessage(hwnd, UM_DOUBLE, 1));
    QVERIFY(!host.SetTimer(8, 5));
}

void ToolkitTest::sendMessageFromWorkerDuringModalLoop()
{
    RecordingHost mainWnd;
    QVERIFY(mainWnd.CreateFromXml(QString::fromUtf8(kSmallForm)));
    const HWND target = mainWnd.GetHwnd();
    // Starts at -1 so a missing answer cannot be mistaken for a real one.
    std::atomic<LRESULT> answer{-1};
    std::thread worker;
    RecordingHost dialog;
    QVERIFY(dialog.CreateFromXml(QString::fromUtf8(kSmallForm)));
    const HWND dialogHwnd = dialog.GetHwnd();
    // Once the modal loop runs, a worker asks the main window and then closes
    // the dialog; both go through the modal loop of the UI thread.
    SModalAnswers::Push([&](SHostWnd*) {
        // The handles are copied into the thread, and the worker is joined after DoModal returns,
        // so the thread never outlives the windows.
        worker = std::thread([&, target, dialogHwnd] {
            answer = SendMessage(target, UM_DOUBLE, 50);
            PostMessage(dialogHwnd, WM_CLOSE);
        });
        // Returning -1 leaves the dialog running; the posted WM_CLOSE from the worker is what ends
        // it.
        return -1;
    });
    const int code = dialog.DoModal(&mainWnd);
    worker.join();
    // The main window answered the worker's send while the dialog's modal loop was running:
    // 50×2=100.
    QCOMPARE(answer.load(), LRESULT(100));
    // A dialog ended by WM_CLOSE returns IDCLOSE.
    QCOMPARE(code, IDCLOSE);
    QVERIFY(mainWnd.seen.contains(UM_DOUBLE));
}

void ToolkitTest::sendMessageFromWorkerToClosingWindow()
{
    // The window goes away while a worker's send waits for the UI thread: the
    // worker gets 0 and the handler never sees the message, whichever comes first.
    RecordingHost wnd;
    QVERIFY(wnd.CreateFromXml(QString::fromUtf8(kSmallForm)));
    const HWND hwnd = wnd.GetHwnd();
    std::atomic<bool> sending{false}, done{false};
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] {
        // Set before the send, so the main thread knows the worker is about to block on the UI
        // thread.
        sending = true;
        answer = SendMessage(hwnd, UM_DOUBLE, 50);
        done = true;
    });
    // No events may run while waiting here, or the send would be answered.
    for (QDeadlineTimer deadline(5000); !sending && !deadline.hasExpired();)
        std::this_thread::yield();
    QVERIFY(sending.load());
    // The window is destroyed while the send is still waiting.
    wnd.DestroyWindow();
    // QTRY processes events while it waits, which is what lets the pending send be resolved.
    QTRY_VERIFY(done.load());
    worker.join();
    QCOMPARE(answer.load(), LRESULT(0));
    QVERIFY(!wnd.seen.contains(UM_DOUBLE));
}

void ToolkitTest::closeRequestCanBeRefused()
{
    RecordingHost dialog;
    // Set before creation, so the close refusal is in force from the start.
    dialog.refuseClose = true;
    QVERIFY(dialog.CreateFromXml(QString::fromUtf8(kSmallForm)));
    SModalAnswers::Push([](SHostWnd* d) {
        d->close(); // the window manager's close: refused by the dialog
        QCoreApplication::processEvents();
        auto* self = static_cast<RecordingHost*>(d);
        // If the refused close had closed the dialog anyway, 99 would become DoModal's result and
        // the comparison below would fail.
        if (!self->isVisible())
            return 99;
        // Ending the dialog from code still works while the close request is refused.
        static_cast<SHostDialog*>(d)->EndDialog(IDOK);
        return -1;
    });
    QCOMPARE(dialog.DoModal(), IDOK);
    QVERIFY(dialog.seen.contains(WM_CLOSE));
}

void ToolkitTest::modalAnswers()
{
    SHostDialog dialog;
    QVERIFY(dialog.CreateFromXml(QString::fromUtf8(kSmallForm)));
    // A plain answer ends the next modal loop with that code without any interaction.
    SModalAnswers::Push(IDOK);
    QCOMPARE(dialog.DoModal(), IDOK);
    // The dialog's window is destroyed once DoModal returns.
    QVERIFY(!IsWindow(dialog.GetHwnd()));

    // Driving the dialog instead: its own button ends it.
    SHostDialog second;
    QVERIFY(second.CreateFromXml(QString::fromUtf8(kSmallForm)));
    // The button's command handler ends the dialog, and the answer callback only clicks it.
    second.SubscribeEvent(QStringLiteral("btn_ok"), evt::kCommand, [&](SEvent&) { second.EndDialog(IDOK); });
    SModalAnswers::Push([](SHostWnd* d) {
        QTest::mouseClick(d->FindChildByName2<SButton>(QStringLiteral("btn_ok")), Qt::LeftButton);
        return -1;
    });
    QCOMPARE(second.DoModal(), IDOK);

    // Default close of a dialog: IDCLOSE.
    SHostDialog third;
    QVERIFY(third.CreateFromXml(QString::fromUtf8(kSmallForm)));
    SModalAnswers::Push([](SHostWnd* d) {
        // A posted close is handled inside the modal loop; with no other code given, the result is
        // IDCLOSE.
        d->PostMessage(WM_CLOSE);
        return -1;
    });
    QCOMPARE(third.DoModal(), IDCLOSE);
}

void ToolkitTest::messageBoxAnsweredInAdvance()
{
    QString shownText, shownTitle;
    bool iconShown = false;
    SModalAnswers::Push([&](SHostWnd* box) {
        shownText = box->FindChildByName(QStringLiteral("msgtext"))->GetWindowText();
        shownTitle = box->FindChildByName(QStringLiteral("msgtitle"))->GetWindowText();
        iconShown = box->FindChildByName(QStringLiteral("msgicon"))->IsVisible();
        // A non-negative return from the callback becomes SMessageBox's result.
        return IDOK;
    });
    QCOMPARE(SMessageBox(nullptr, QStringLiteral("确定要删除分组\"甲\"么?"), QStringLiteral("温馨提示"),
                         MB_OKCANCEL | MB_ICONQUESTION),
             IDOK);
    QCOMPARE(shownText, QStringLiteral("确定要删除分组\"甲\"么?"));
    QCOMPARE(shownTitle, QStringLiteral("温馨提示"));
    QVERIFY(iconShown);

    // Pressing the second button of OK/Cancel gives IDCANCEL; its text is the cancel text.
    QString second;
    SModalAnswers::Push([&](SHostWnd* box) {
        // The buttons live on pages of the btnSwitch tab control; the current page holds the set
        // of buttons for this button style.
        auto* tabs = box->FindChildByName2<STabCtrl>(QStringLiteral("btnSwitch"));
        auto* b = dynamic_cast<SButton*>(
            SXmlLoader::FindByName(tabs->GetItem(tabs->GetCurSel()), QStringLiteral("button2nd")));
        second = b->text();
        // Clicking the second OK/Cancel button ends the box with IDCANCEL.
        b->click();
        return -1;
    });
    QCOMPARE(SMessageBox(nullptr, QStringLiteral("?"), QStringLiteral("温馨提示"), MB_OKCANCEL), IDCANCEL);
    QCOMPARE(second, QStringLiteral("取消(&C)"));

    // Three buttons, and the close button (id 2) answers IDCANCEL.
    SModalAnswers::Push([](SHostWnd* box) {
        for (QWidget* w : box->findChildren<QWidget*>()) {
            auto* b = dynamic_cast<SButton*>(w);
            // The close button has the id IDCANCEL and no name, which tells it apart from the
            // named buttons of the box.
            if (b && b->GetID() == IDCANCEL && b->GetName().isEmpty()) {
                b->click();
                break;
            }
        }
        return -1;
    });
    QCOMPARE(SMessageBox(nullptr, QStringLiteral("?"), QString(), MB_YESNOCANCEL), IDCANCEL);
}

void ToolkitTest::menus()
{
    SMenu menu;
    QVERIFY(menu.LoadMenu(QStringLiteral("SMENU:menu_test")));
    // Separators show as 0, and 65 is inside the submenu of 25; five ids but four top-level items.
    QCOMPARE(menu.ItemIds(), QList<int>({12, 0, 25, 65, 34}));
    QCOMPARE(menu.GetMenuString(0, MF_BYPOSITION), QStringLiteral("确定"));
    QCOMPARE(menu.GetMenuItemCount(), 4);
    // Position 0 is the item with id 12, as the look-up by command that follows confirms.
    QVERIFY(menu.ModifyMenuString(0, MF_BYPOSITION, QStringLiteral("关闭远程连接")));
    QCOMPARE(menu.GetMenuString(12, MF_BYCOMMAND), QStringLiteral("关闭远程连接"));
    QVERIFY(menu.DeleteMenu(34, MF_BYCOMMAND));
    // Deleting an id that is no longer present returns false.
    QVERIFY(!menu.DeleteMenu(34, MF_BYCOMMAND));
    QCOMPARE(menu.GetMenuItemCount(), 3);
    // After 34 is gone, position 2 is the submenu, and deleting it also removes 65.
    QVERIFY(menu.DeleteMenu(2, MF_BYPOSITION)); // the submenu with its item
    QCOMPARE(menu.ItemIds(), QList<int>({12, 0}));

    // The chosen id reaches the owner as WM_COMMAND.
    RecordingHost owner;
    QList<WPARAM> commands;
    // Installed before creation, and it returns false so messages still reach the host's own
    // handling.
    owner.SetMessageHandler([&](UINT msg, WPARAM w, LPARAM, LRESULT&) {
        if (msg == WM_COMMAND)
            commands << w;
        return false;
    });
    QVERIFY(owner.CreateFromXml(QString::fromUtf8(kSmallForm)));
    SMenu server;
    QVERIFY(server.LoadMenuFromText(QStringLiteral(
        R"(<menu itemHeight="25"><item id="22">连接服务器</item><sep/><item id="25" text="移动到分组"><item id="65">分组五</item></item></menu>)")));
    SModalAnswers::Push(65);
    // Without TPM_RETURNCMD, choosing an item inside a submenu sends WM_COMMAND with its id to the
    // owner and returns 1.
    QCOMPARE(server.TrackPopupMenu(0, 10, 10, owner.GetHwnd()), 1);
    QCOMPARE(commands, QList<WPARAM>({65}));
    SModalAnswers::Push(22);
    // With TPM_RETURNCMD, the chosen id is returned and no WM_COMMAND is sent, so the list keeps
    // one entry.
    QCOMPARE(server.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner.GetHwnd()), 22);
    QCOMPARE(commands.size(), 1);
    SModalAnswers::Push(0); // dismissed
    // Dismissing the menu returns 0.
    QCOMPARE(server.TrackPopupMenu(0, 10, 10, owner.GetHwnd()), 0);

    WarningCatcher warnings;
    SMenu broken;
    QVERIFY(!broken.LoadMenuFromText(QStringLiteral("<menu><item id=\"1\">")));
    QVERIFY(!broken.LoadMenu(QStringLiteral("SMENU:menu_nowhere")));
    // A menu that failed to load returns 0 without consuming a modal answer, and none was pushed.
    QCOMPARE(broken.TrackPopupMenu(0, 0, 0, owner.GetHwnd()), 0); // not shown
    QVERIFY(warnings.Saw(QStringLiteral("menu_nowhere not found")));
}

void ToolkitTest::timerManager()
{
    RecordingHost host;
    QVERIFY(host.CreateFromXml(QString::fromUtf8(kSmallForm)));
    CTimerMgr timers;
    // Called with no timers and no bound window; nothing happens.
    timers.KillAllTimers(); // empty list, no window: nothing happens
    timers.BindWindow(host.GetHwnd());
    timers.SetTimer(0x1400, 100);
    // Setting the same id again keeps one entry and takes the newer interval, 5.
    timers.SetTimer(0x1400, 5);
    QCOMPARE(timers.Timers().size(), size_t(1));
    QCOMPARE(timers.Timers()[0].interval, 5u);
    QVERIFY(host.IsTimerRunning(0x1400));
    QTRY_VERIFY(host.timers.contains(WPARAM(0x1400)));
    timers.SetTimer(9, 1000);
    timers.KillTimer(0x1400);
    QVERIFY(!host.IsTimerRunning(0x1400));
    // KillTimer stops the window timer but keeps its entry; only KillAllTimers clears the list.
    QCOMPARE(timers.Timers().size(), size_t(2)); // the entry stays
    timers.KillAllTimers();
    QVERIFY(timers.Timers().empty());
    QVERIFY(!host.IsTimerRunning(9));
    // A second KillAllTimers on the empty list does nothing.
    timers.KillAllTimers();
}

void ToolkitTest::fitToContentWindow()
{
    SHostWnd toast;
    // A root of size -1,-1 makes the window take its size from its content, and the hbox adds
    // padding and an interval around the icon and text.
    QVERIFY(toast.CreateFromXml(QStringLiteral(R"(<SOUI toolwindow="1" translucent="1"><root size="-1,-1"
        layout="hbox" padding="20,15,20,15" interval="10" gravity="center">
        <img name="ico_toast" size="18,22"/><text name="txt_tip" maxWidth="500" colorText="#CCCCCC"/></root></SOUI>)")));
    QVERIFY(toast.IsFitContent());
    QVERIFY(toast.IsTranslucent());
    auto* text = toast.FindChildByName2<SStatic>(QStringLiteral("txt_tip"));
    text->SetWindowText(QStringLiteral("保存成功！"));
    toast.show();
    // 20+18+10+20=68 is the width with an empty text, so a larger width means the text has been
    // measured into the layout.
    QTRY_VERIFY(toast.width() > 68);
    const QSize shortSize = toast.size();
    // The height is the padding of 15 on each side plus the taller of the 22-pixel icon and the
    // text.
    QCOMPARE(shortSize.height(), 15 + qMax(22, text->sizeHint().height()) + 15);
    text->SetWindowText(QString(80, QChar(u'长')));
    // Wraps at 500 pixels: the bubble stops growing in width and grows in height.
    QTRY_COMPARE(toast.width(), 20 + 18 + 10 + 500 + 20);
    QVERIFY(toast.height() > shortSize.height());
}

void ToolkitTest::translationsByContext()
{
    auto table = SXmlNode::Parse(QStringLiteral(R"(<translation><context name="editmenu">
        <message source="cut" translation="剪切"/></context><context name="dlg">
        <message source="close" translation="关闭"/></context></translation>)"),
                                 QStringLiteral("test"));
    QVERIFY(table);
    m_app->LoadTranslations(*table);
    QCOMPARE(m_app->Translate(QStringLiteral("dlg"), QStringLiteral("close")), QStringLiteral("关闭"));
    // An unknown context returns the source text unchanged.
    QCOMPARE(m_app->Translate(QStringLiteral("other"), QStringLiteral("close")), QStringLiteral("close"));
    // The table is a translator of the application: Qt's own look-up finds it too.
    QCOMPARE(QCoreApplication::translate("editmenu", "cut"), QStringLiteral("剪切"));
    // A source missing from a known context also returns the source text.
    QCOMPARE(QCoreApplication::translate("editmenu", "close"), QStringLiteral("close"));

    // The edit menu's root is not <menu>; its texts go through its context.
    SMenu edit;
    QVERIFY(edit.LoadMenuFromText(
        QStringLiteral(R"(<editmenu trCtx="editmenu" iconSkin="skin.bar4"><item id="1" icon="3">cut</item>
        <sep/><item id="5">select all</item></editmenu>)")));
    // The root need not be <menu>; separators still show as 0.
    QCOMPARE(edit.ItemIds(), QList<int>({1, 0, 5}));
    QCOMPARE(edit.GetMenuString(1, MF_BYCOMMAND), QStringLiteral("剪切"));
    // Text with no entry in the context stays as written.
    QCOMPARE(edit.GetMenuString(5, MF_BYCOMMAND), QStringLiteral("select all"));

    SHostWnd host;
    QVERIFY(host.CreateFromXml(QStringLiteral(R"(<SOUI size="100,50" trCtx="dlg"><root>
        <imgbtn name="btn_close" size="20,20" tip="close"/><text name="t">@string/ok</text></root></SOUI>)")));
    // The form's trCtx applies to its elements' tips, so "close" is translated through the dlg
    // context.
    QCOMPARE(host.FindChildByName(QStringLiteral("btn_close"))->Widget()->toolTip(), QStringLiteral("关闭"));
    // The @string/ reference is resolved from the application's string table, not from the
    // translations.
    QCOMPARE(host.FindChildByName(QStringLiteral("t"))->GetWindowText(), QStringLiteral("确定"));
}

QTEST_MAIN(ToolkitTest)
#include "tst_toolkit.moc"
