// The server, group, close-behaviour and about dialogs, the toast and the
// tooltip, each over a temporary data folder.
#include "mainframe/UiFixture.h"

#include "dialogs/CAboutDlg.h"
#include "dialogs/CGroupEditDlg.h"
#include "dialogs/CMsgAskCloseDlg.h"
#include "dialogs/CServerEditDlg.h"
#include "dialogs/CTeamPasswordDlg.h"
#include "dialogs/CTeamSourcesDlg.h"
#include "dialogs/CToolTipDlg.h"
#include "dialogs/DialogText.h"
#include "settings/TeamSourceSettings.h"
#include "toolkit/STabCtrl.h"

#include <QTest>

using namespace toolkit;

namespace {

// Each test builds its own: optional settings text is written before the application starts, then
// one group is stored and registered in groups under tree item 101, the item the server dialogs
// below are given.
struct Fixture
{
    UiFixture ui;
    GroupTable groups;

    explicit Fixture(const QByteArray& ini = {})
    {
        if (!ini.isEmpty())
            ui.Settings(ini);
        ui.Start();
        tagGroupItem g;
        g.name = QStringLiteral("默认分组");
        // The store's id goes into the record, so a server may name this group as its gid, as
        // aFixedSizeNotOfferedOpensAsAdaptive does.
        g.id = Db().InsertGroup(g);
        g.treeItem = 101;
        groups.emplace(g.treeItem, g);
    }
    // Db and Ini reach the running application's own store and settings, so the dialogs and the
    // checks share one state.
    CDbHelper& Db() { return *ui.App().Database(); }
    CIniDriver& Ini() { return *ui.App().Settings(); }
};

// Item texts of the named combo box in list order, read while the dialog is open.
QStringList ComboTexts(SHostWnd* dlg, const char* name)
{
    QStringList texts;
    auto* combo = dlg->FindChildByName2<SComboBox>(QLatin1String(name));
    for (int i = 0; i < combo->GetCount(); ++i)
        texts << combo->GetText(i);
    return texts;
}

// The five fields a server needs before it can be saved; only the port varies between tests.
void Fill(SHostWnd* dlg, const QString& port = QStringLiteral("3389"))
{
    SetText(dlg, "edit_servername", QStringLiteral("s"));
    SetText(dlg, "edit_serverip", QStringLiteral("10.0.0.1"));
    SetText(dlg, "edit_serverport", port);
    SetText(dlg, "edit_serveraccount", QStringLiteral("a"));
    SetText(dlg, "edit_serverpassword", QStringLiteral("p"));
}

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function; toasts, the tooltip and any unused queued
    // answer would otherwise carry into the next test's checks.
    void cleanup()
    {
        ClearToasts();
        CToolTipDlg::HideTip();
        SModalAnswers::Clear();
    }

    void signedDecimalParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -999 for no number
        // A sign followed by digits parses; a lone sign, a trailing letter, a leading space, a
        // fullwidth digit and an overflowing value give none, and both int bounds come back
        // exactly.
        QTest::newRow("plain") << "3389" << 3389;
        QTest::newRow("plus") << "+22" << 22;
        QTest::newRow("minus") << "-5" << -5;
        QTest::newRow("lone plus") << "+" << -999;
        QTest::newRow("lone minus") << "-" << -999;
        QTest::newRow("trailing letter") << "12a" << -999;
        QTest::newRow("empty") << "" << -999;
        QTest::newRow("space") << " 1" << -999;
        QTest::newRow("fullwidth digit") << "１" << -999;
        QTest::newRow("int max") << "2147483647" << 2147483647;
        QTest::newRow("int min") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("too big") << "99999999999999999999" << -999;
    }
    void signedDecimalParsing()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(dialogs::ParseSignedDecimal(text).value_or(-999), expected);
    }

    void resolutionListFollowsTheLargestScreen()
    {
        Fixture fx;
        CServerEditDlg dlg(fx.Ini(), fx.Db(), fx.groups, 0);
        // The two screens differ; the offered sizes follow the larger, 1920x1080.
        dlg.Driver().SetScreens({QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)});
        QStringList items;
        // A queued answer runs once the dialog is shown; a non-negative return ends it with that
        // code, which DoModal passes back, here 8.
        SModalAnswers::Push([&](SHostWnd* d) {
            items = ComboTexts(d, "cbx_serversize");
            return 8;
        });
        QCOMPARE(dlg.DoModal(), 8);
        // After the two fixed entries, every preset listed fits within 1920x1080.
        QCOMPARE(items, (QStringList{"自适应窗口", "自定义", "1920*1080", "1680*1050", "1440*1050",
                                     "1440*900", "1366*768", "1280*1024", "1280*800", "1280*768", "1280*720",
                                     "1024*768", "800*600", "640*480"}));
    }

    void portWidthAndHeightFallBack_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("stored");
        // A port that is no number ("+", "33a") stores the default 3389; "-5" is a number and is
        // stored as typed.
        QTest::newRow("lone plus") << "+" << 3389;
        QTest::newRow("digits and a letter") << "33a" << 3389;
        QTest::newRow("minus five") << "-5" << -5;
        QTest::newRow("plain") << "13389" << 13389;
    }
    void portWidthAndHeightFallBack()
    {
        QFETCH(QString, port);
        QFETCH(int, stored);
        Fixture fx;
        CServerEditDlg dlg(fx.Ini(), fx.Db(), fx.groups, 101);
        dlg.Driver().SetScreens({QRect(0, 0, 1920, 1080)});
        // AnswerDialog runs the callback in the open dialog and then clicks the named button,
        // whose outcome DoModal returns: 1 after a save.
        AnswerDialog(
            [&](SHostWnd* d) {
                Fill(d, port);
                // Custom size with a width that is no number: the screen's width.
                d->FindChildByName2<SComboBox>(QStringLiteral("cbx_serversize"))->SetCurSel(1);
                SetText(d, "edit_serverwidth", QStringLiteral("wide"));
                SetText(d, "edit_serverheight", QStringLiteral("+900"));
            },
            "but_save");
        QCOMPARE(dlg.DoModal(), 1);
        QCOMPARE(dlg.Record().port, stored);
        QCOMPARE(dlg.Record().width, 1920);
        // The height "+900" parses to 900, the leading plus accepted as in signedDecimalParsing.
        QCOMPARE(dlg.Record().height, 900);
        // Only this bit is pinned here; scalingChoicesComposeTheConfig checks whole values.
        QCOMPARE(dlg.Record().config & 0x02, 0x02);
        // The row read back from the store carries the same port, so the fallback reaches the
        // database too.
        auto [ok, servers] = fx.Db().SelectServers();
        QCOMPARE(servers.at(0).port, stored);
    }

    void aFixedSizeNotOfferedOpensAsAdaptive()
    {
        Fixture fx;
        tagServerItem server;
        server.gid = fx.groups.begin()->second.id;
        server.name = QStringLiteral("big");
        server.ip = QStringLiteral("h");
        server.port = 3389;
        server.account = QStringLiteral("a");
        server.password = QStringLiteral("p");
        // 3840x2400 exceeds the only screen, 1920x1080, so no preset matches and the dialog opens
        // on item 0 and tab page 1 instead.
        server.width = 3840;
        server.height = 2400;
        server.config = ServerConfig::kScaleProportional;
        server.id = fx.Db().InsertServer(server);
        CServerEditDlg dlg(fx.Ini(), fx.Db(), fx.groups, 101);
        dlg.Driver().SetScreens({QRect(0, 0, 1920, 1080)});
        // Setting the record before DoModal makes the dialog open on this stored server rather
        // than on a blank one.
        dlg.Record() = server;
        int selected = -1;
        int page = -1;
        AnswerDialog(
            [&](SHostWnd* d) {
                selected = d->FindChildByName2<SComboBox>(QStringLiteral("cbx_serversize"))->GetCurSel();
                page = d->FindChildByName2<STabCtrl>(QStringLiteral("tab_resolution"))->GetCurSel();
            },
            "but_save");
        QCOMPARE(dlg.DoModal(), 1);
        QCOMPARE(selected, 0);
        QCOMPARE(page, 1);
        // Saving then stores the adaptive choice: config becomes 0x20|0x40, the same value the
        // table below expects for adaptive real time, and the size -1 by -1.
        QCOMPARE(dlg.Record().config, std::int64_t(0x20 | 0x40));
        QCOMPARE(dlg.Record().width, -1);
        QCOMPARE(dlg.Record().height, -1);
    }

    void scalingChoicesComposeTheConfig_data()
    {
        QTest::addColumn<int>("sizeItem");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<bool>("drives");
        QTest::addColumn<qint64>("config");
        // Size items 0, 1 and 2 are the adaptive, custom and first preset entries, as
        // resolutionListFollowsTheLargestScreen lists them; each row gives the exact config the
        // chosen radio and drive check must make.
        QTest::newRow("adaptive real time") << 0 << "radio_serverdeskrealtime" << false << qint64(0x60);
        QTest::newRow("adaptive fixed drives") << 0 << "radio_serverdeskfixed" << true << qint64(0xA1);
        QTest::newRow("preset tile") << 2 << "radio_serverdeskzoomtitl" << false << qint64(0x08);
        QTest::newRow("preset none") << 2 << "radio_serverdeskzoomno" << false << qint64(0x10);
        QTest::newRow("custom equal drives") << 1 << "radio_serverdeskzoomequal" << true << qint64(0x07);
    }
    void scalingChoicesComposeTheConfig()
    {
        QFETCH(int, sizeItem);
        QFETCH(QString, radio);
        QFETCH(bool, drives);
        QFETCH(qint64, config);
        Fixture fx;
        CServerEditDlg dlg(fx.Ini(), fx.Db(), fx.groups, 101);
        dlg.Driver().SetScreens({QRect(0, 0, 1920, 1080)});
        AnswerDialog(
            [&](SHostWnd* d) {
                Fill(d);
                d->FindChildByName2<SComboBox>(QStringLiteral("cbx_serversize"))->SetCurSel(sizeItem);
                d->FindChildByName2<SButton>(radio)->SetCheck(true);
                d->FindChildByName2<SButton>(QStringLiteral("check_redirectdrives"))->SetCheck(drives);
            },
            "but_save");
        QCOMPARE(dlg.DoModal(), 1);
        QCOMPARE(dlg.Record().config, config);
        // The same value also goes into the settings' rdpConfig.
        QCOMPARE(fx.Ini().rdpConfig, static_cast<unsigned>(config));
        // No group is picked in the dialog, so the record keeps tree item 101 from the
        // constructor.
        QCOMPARE(dlg.Record().groupTreeItem, HTreeItem(101));
    }

    void rememberedAccount()
    {
        // The settings ask to remember "ops" as the last account, so a new server's account field
        // opens filled with it.
        Fixture fx("[rdpset]\nisrememberaccount=1\nlastaccount=ops\n");
        CServerEditDlg dlg(fx.Ini(), fx.Db(), fx.groups, 101);
        QString shown;
        AnswerDialog(
            [&](SHostWnd* d) {
                shown = d->FindChildByName(QStringLiteral("edit_serveraccount"))->GetWindowText();
                Fill(d);
                d->FindChildByName2<SButton>(QStringLiteral("check_rememberaccount"))->SetCheck(false);
            },
            "but_save");
        QCOMPARE(dlg.DoModal(), 1);
        QCOMPARE(shown, QStringLiteral("ops"));
        // A fresh CIniDriver reads the folder again, so these checks cover what reached disk, not
        // only the shared in-memory settings.
        CIniDriver ini;
        ini.Init(fx.ui.Folder());
        QCOMPARE(ini.rememberAccount, false);
        QCOMPARE(ini.lastAccount, QString());

        // A second dialog after unchecking shows neither the account nor a checked box.
        CServerEditDlg next(fx.Ini(), fx.Db(), fx.groups, 101);
        bool checked = true;
        SModalAnswers::Push([&](SHostWnd* d) {
            shown = d->FindChildByName(QStringLiteral("edit_serveraccount"))->GetWindowText();
            checked = d->FindChildByName2<SButton>(QStringLiteral("check_rememberaccount"))->IsChecked();
            return 8;
        });
        next.DoModal();
        QCOMPARE(shown, QString());
        QVERIFY(!checked);
    }

    void withoutGroupsEverySaveAsksForOne()
    {
        Fixture fx;
        // An empty GroupTable and tree item 0: no group exists to assign, so saving cannot
        // succeed.
        CServerEditDlg dlg(fx.Ini(), fx.Db(), GroupTable{}, 0);
        QStringList toasts;
        SModalAnswers::Push([&](SHostWnd* d) {
            Fill(d);
            Click(d, "but_save");
            toasts = VisibleToasts();
            // The window's own close request is ignored; the cancel button ends it.
            d->SendMessage(WM_CLOSE);
            const bool stillOpen = d->IsCreated();
            Click(d, "but_cancel");
            // If WM_CLOSE had closed the window, returning 1 would make DoModal report 1 and fail
            // the check below; -1 keeps the 8 the cancel button ends with.
            return stillOpen ? -1 : 1;
        });
        QCOMPARE(dlg.DoModal(), 8);
        QCOMPARE(toasts, QStringList{QStringLiteral("请选择分组！")});
    }

    void groupDialogSavesAndRenames()
    {
        Fixture fx;
        // Spaces only is a name.
        CGroupEditDlg add(fx.Db());
        AnswerDialog([](SHostWnd* d) { SetText(d, "edit_name", QStringLiteral("  ")); }, "but_save");
        QCOMPARE(add.DoModal(), 1);
        // A positive id shows the store inserted the group.
        QVERIFY(add.Record().id > 0);
        QCOMPARE(add.Record().name, QStringLiteral("  "));

        // Empty name: the message, and the dialog stays until cancelled.
        ClearToasts();
        CGroupEditDlg empty(fx.Db());
        QStringList toasts;
        SModalAnswers::Push([&](SHostWnd* d) {
            Click(d, "but_save");
            toasts = VisibleToasts();
            Click(d, "btn_close");
            return -1;
        });
        // 8 is what closing without saving returns, here as in the about and team source dialogs.
        QCOMPARE(empty.DoModal(), 8);
        QCOMPARE(toasts, QStringList{QStringLiteral("请输入分组名称！")});
        ClearToasts();

        // Renaming to the same name succeeds without the store: a record
        // that is not in the store still saves.
        tagGroupItem ghost;
        ghost.id = 9999;
        ghost.name = QStringLiteral("same");
        // Passing a record opens the dialog for renaming, as its title shows.
        CGroupEditDlg same(fx.Db(), ghost);
        QString title;
        AnswerDialog(
            [&](SHostWnd* d) { title = d->FindChildByName(QStringLiteral("tt_title"))->GetWindowText(); },
            "but_save");
        QCOMPARE(same.DoModal(), 1);
        QCOMPARE(title, QStringLiteral("修改分组名称"));
    }

    void teamSourcesAreAddedEditedAndRemoved()
    {
        Fixture fx;
        const auto fill = [](SHostWnd* d, const QString& name, const QString& hosts, const QString& ca) {
            SetText(d, "edit_teamname", name);
            SetText(d, "edit_teamhosts", hosts);
            SetText(d, "edit_teamport", QStringLiteral("6432"));
            SetText(d, "edit_teamdatabase", QStringLiteral("deskloom"));
            SetText(d, "edit_teamuser", QStringLiteral("alice"));
            SetText(d, "edit_teamcafile", ca);
        };
        QStringList toasts;
        SModalAnswers::Push([&](SHostWnd* d) {
            // A TLS source without its CA file is refused with the reason.
            fill(d, QStringLiteral("研发团队"), QStringLiteral("pg1, pg2"), {});
            Click(d, "but_save");
            toasts = VisibleToasts();
            ClearToasts();
            // With the CA file the same description saves, adding the one source.
            fill(d, QStringLiteral("研发团队"), QStringLiteral("pg1, pg2"), QStringLiteral("/etc/ca.pem"));
            Click(d, "but_save");
            // The new source is selected: saving edits it rather than adding another.
            SetText(d, "edit_teamport", QStringLiteral("5433"));
            Click(d, "but_save");
            Click(d, "but_cancel");
            return -1;
        });
        // The answer is queued before construction; it runs when DoModal shows the dialog.
        CTeamSourcesDlg add(fx.Ini());
        // Something was saved, so the dialog reports 1 even though the answer ended it with
        // cancel.
        QCOMPARE(add.DoModal(), 1);
        QCOMPARE(toasts, QStringList{QStringLiteral("请选择验证服务器证书的 CA 文件！")});
        QList<TeamSourceSetting> stored = TeamSourceSettings(fx.Ini()).Read();
        QCOMPARE(stored.size(), 1);
        // "pg1, pg2" is split at the comma with the spaces trimmed.
        QCOMPARE(stored.front().hosts, (QStringList{QStringLiteral("pg1"), QStringLiteral("pg2")}));
        QCOMPARE(stored.front().port, 5433);

        // Removed after the question; nothing written means IDCLOSE.
        SModalAnswers::Push([](SHostWnd* d) {
            d->FindChildByName2<SComboBox>(QStringLiteral("cbx_teamsource"))->SetCurSel(1);
            Click(d, "but_teamremove");
            Click(d, "but_cancel");
            return -1;
        });
        // A second queued answer, IDOK, answers the question that but_teamremove opens inside the
        // first one.
        SModalAnswers::Push(IDOK);
        CTeamSourcesDlg remove(fx.Ini());
        QCOMPARE(remove.DoModal(), 1);
        QVERIFY(TeamSourceSettings(fx.Ini()).Read().isEmpty());
        CTeamSourcesDlg none(fx.Ini());
        AnswerDialog([](SHostWnd*) {}, "but_cancel");
        QCOMPARE(none.DoModal(), 8);
    }

    void teamSourceDescriptionsAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("problem");
        // Check returns an empty string for an acceptable description and the message otherwise;
        // each row changes one field of an otherwise valid source.
        QTest::newRow("fine") << "b"
                              << "pg" << 5432 << ""
                              << "";
        QTest::newRow("same name") << "a"
                                   << "pg" << 5432 << ""
                                   << "已有同名的团队服务器列表，请换一个名称！";
        QTest::newRow("no host") << "b"
                                 << "" << 5432 << ""
                                 << "请输入数据库主机，或填写本机套接字目录！";
        // A socket folder makes an empty host list acceptable.
        QTest::newRow("socket, no host") << "b"
                                         << "" << 5432 << "/run/postgresql"
                                         << "";
        QTest::newRow("port") << "b"
                              << "pg" << 70000 << ""
                              << "请输入 1 到 65535 之间的端口！";
    }
    void teamSourceDescriptionsAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, socket);
        QFETCH(QString, problem);
        // "other" holds the name "a", so the "same name" row collides with an existing source.
        TeamSourceSetting other;
        other.name = QStringLiteral("a");
        TeamSourceSetting source;
        source.name = name;
        if (!host.isEmpty())
            source.hosts << host;
        source.port = port;
        source.database = QStringLiteral("d");
        source.user = QStringLiteral("u");
        source.caFile = QStringLiteral("/ca.pem");
        source.socketFolder = socket;
        QCOMPARE(CTeamSourcesDlg::Check(source, {other}), problem);
    }

    void teamPasswordIsAskedUntilTyped()
    {
        Fixture fx;
        CTeamPasswordDlg dlg(QStringLiteral("研发团队"), QStringLiteral("alice"));
        QString prompt;
        QStringList toasts;
        SModalAnswers::Push([&](SHostWnd* d) {
            prompt = d->FindChildByName(QStringLiteral("text_teamprompt"))->GetWindowText();
            Click(d, "but_save");
            toasts = VisibleToasts();
            SetText(d, "edit_teampassword", QStringLiteral("s3cret"));
            Click(d, "but_save");
            // The second save closes the dialog; were it still open, 8 would make the check below
            // fail, while -1 keeps the dialog's own 1.
            return d->IsCreated() ? 8 : -1;
        });
        QCOMPARE(dlg.DoModal(), 1);
        QCOMPARE(toasts, QStringList{QStringLiteral("请输入密码！")});
        QVERIFY(prompt.contains(QStringLiteral("研发团队")) && prompt.contains(QStringLiteral("alice")));
        QCOMPARE(dlg.Password(), QStringLiteral("s3cret"));
    }

    void closeQuestionStoresTheChoice()
    {
        // type=1 shows as the exit radio; choosing hide writes type 0, and askOnExit stays true
        // with check_tipno left unchecked.
        Fixture fx("[sysexit]\ntype=1\nisask=1\n");
        CMsgAskCloseDlg dlg(fx.Ini(), QStringLiteral("点击关闭按钮后:"));
        bool exitChecked = false, tipNo = true;
        AnswerDialog(
            [&](SHostWnd* d) {
                exitChecked = d->FindChildByName2<SButton>(QStringLiteral("radio_exit"))->IsChecked();
                tipNo = d->FindChildByName2<SButton>(QStringLiteral("check_tipno"))->IsChecked();
                d->FindChildByName2<SButton>(QStringLiteral("radio_hide"))->SetCheck(true);
            },
            "btn_ok");
        QCOMPARE(dlg.DoModal(), 1);
        QVERIFY(exitChecked);
        QVERIFY(!tipNo);
        CIniDriver ini;
        ini.Init(fx.ui.Folder());
        QCOMPARE(ini.exitType, 0);
        QCOMPARE(ini.askOnExit, true);
    }

    void aLongPromptMakesTheQuestionTaller()
    {
        Fixture fx;
        int shortHeight = 0, longHeight = 0;
        // The same dialog runs twice, the pointer choosing which height the answer records and
        // which prompt is shown.
        for (int* height : {&shortHeight, &longHeight}) {
            const QString prompt =
                height == &shortHeight ? QStringLiteral("点击关闭按钮后:") : QString(120, QChar(u'长'));
            CMsgAskCloseDlg dlg(fx.Ini(), prompt);
            SModalAnswers::Push([height](SHostWnd* d) {
                *height = d->height();
                return 8;
            });
            dlg.DoModal();
        }
        // 135 is the least height of the question even for a short prompt.
        QVERIFY(shortHeight >= 135);
        QVERIFY(longHeight > shortHeight);
    }

    void aboutShowsTheVersion()
    {
        Fixture fx;
        CAboutDlg dlg(QStringLiteral("1.2.3"));
        QString line;
        SModalAnswers::Push([&](SHostWnd* d) {
            line = d->FindChildByName(QStringLiteral("text_version"))->GetWindowText();
            Click(d, "btn_close");
            return -1;
        });
        QCOMPARE(dlg.DoModal(), 8);
        QCOMPARE(line, QStringLiteral("当前版本：1.2.3"));
    }

    void toastsCentreOnTheirWindowAndStack()
    {
        Fixture fx;
        QWidget window;
        window.setGeometry(300, 200, 400, 300);
        window.show();
        CToastWnd* one = CToastWnd::ShowToast(&window, QStringLiteral("保存成功！"));
        CToastWnd* two = CToastWnd::ShowToast(&window, QString(200, QChar(u'长')), 50);
        QVERIFY(one && two);
        // Both toasts are checked against the window frame's centre, allowing 2 pixels of
        // Manhattan distance for rounding.
        const QPoint centre = window.frameGeometry().center();
        QVERIFY((one->frameGeometry().center() - centre).manhattanLength() <= 2);
        QVERIFY((two->frameGeometry().center() - centre).manhattanLength() <= 2);
        // Wraps at 500: text, icon 18, spacing 10 and padding 20 + 20.
        QVERIFY(two->width() <= 500 + 68);
        // The long text wraps, so the second toast grows taller.
        QVERIFY(two->height() > one->height());
        QCOMPARE(VisibleToasts().size(), 2);
        // A toast must not take focus from the window.
        QVERIFY(!one->isActiveWindow());
        QTRY_COMPARE(VisibleToasts().size(), 1); // the short one ends on its own timer
    }

    void aSecondTooltipReplacesTheFirst()
    {
        Fixture fx;
        CToolTipDlg* first = CToolTipDlg::ShowTip(QStringLiteral("one"), 500, 400);
        QVERIFY(first);
        // The tip sits above the point: QRect's bottom is y + height - 1, so bottomLeft plus one
        // pixel down lands exactly on (500, 400).
        QCOMPARE(first->frameGeometry().bottomLeft() + QPoint(0, 1), QPoint(500, 400));
        // QPointer clears itself when the first tip is destroyed; QTRY_VERIFY runs events until
        // then, so a deferred deletion also passes.
        QPointer<CToolTipDlg> guard(first);
        CToolTipDlg* second = CToolTipDlg::ShowTip(QStringLiteral("two"), 10, 300);
        QCOMPARE(CToolTipDlg::Current(), second);
        QTRY_VERIFY(!guard);
        CToolTipDlg::HideTip();
        QVERIFY(!CToolTipDlg::Current());
    }
};

// QTEST_MAIN creates the application object before running every private slot, which the dialogs
// and widgets here need.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
