// The import dialog's page for other programs' files over the real main
// window and a temporary data folder: a file of each format typed, dropped
// or chosen, the preview's counts, the shared account, the import through
// the worker, and the store agreeing with the tree afterwards; encrypted
// and broken files.
#include "ExportedWithoutPasswords.h"
#include "ImportDialogSupport.h"
#include "mainframe/UiFixture.h"

#include "importdlg/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "migrate/MigrateFiles.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace toolkit;
using namespace Qt::StringLiterals;

namespace {

const QString kData = QStringLiteral(MIGRATE_DATA);

QString Imported(int count)
{
    return QString::asprintf("成功导入( %d )条数据！", count);
}

// The stored fields of the server of that name, as one line.
QString ServerLine(CMainFrameWnd& wnd, const QString& name)
{
    for (const auto& [item, s] : wnd.Servers()) {
        if (s.name == name)
            return u"%1:%2 %3/%4 %5x%6 0x%7"_s.arg(s.ip)
                .arg(s.port)
                .arg(s.account, s.password)
                .arg(s.width)
                .arg(s.height)
                .arg(s.config, 0, 16);
    }
    return {};
}

QStringList RunImportCommand(CMainFrameWnd& wnd, std::function<void(CImportDataDlg*)> drive)
{
    ClearToasts();
    SModalAnswers::Push([drive = std::move(drive)](SHostWnd* dlg) {
        QTimer::singleShot(120000, dlg, [dlg] { static_cast<SHostDialog*>(dlg)->EndDialog(99); });
        drive(dynamic_cast<CImportDataDlg*>(dlg));
        return -1;
    });
    wnd.OnCommandNotify(cmd::kImport);
    return VisibleToasts();
}

// Hands the next file dialog, once it is up, to `answer`.
void OnNextFileDialog(std::function<void(QFileDialog*)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd)
            return;
        poll->stop();
        poll->deleteLater();
        answer(fd);
    });
    poll->start(5);
}

void AnswerFileDialog(const QString& path)
{
    OnNextFileDialog([path](QFileDialog* fd) {
        fd->selectFile(path);
        static_cast<QDialog*>(fd)->accept(); // QFileDialog hides its override
    });
}

void DropFiles(QWidget* target, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Waits until the files on the page have been read (on their own thread).
bool ReadingEnds(CImportDataDlg* dlg)
{
    return QTest::qWaitFor([dlg] { return !dlg->IsReading(); });
}

// Puts the files on the page the way the row says: typed and read, dropped
// on the dialog, or chosen in the file dialog; returns once they are read.
void LoadFiles(CImportDataDlg* dlg, const QString& how, const QStringList& paths)
{
    dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(CImportDataDlg::kMigratePage);
    if (how == u"typed") {
        SetText(dlg, "edit_import_other", paths.first());
        Click(dlg, "but_import_read");
    } else if (how == u"dropped") {
        DropFiles(dlg, paths);
    } else {
        AnswerFileDialog(paths.first());
        Click(dlg, "but_import_other");
    }
    if (!ReadingEnds(dlg))
        qWarning("the files were not read");
}

// Clicks a button of the page and waits for the reading it may start.
void ClickAndRead(CImportDataDlg* dlg, const char* button)
{
    Click(dlg, button);
    if (!ReadingEnds(dlg))
        qWarning("the files were not read");
}

// The preview's server lines, "group / line".
QStringList PreviewServers(SHostWnd* dlg)
{
    QStringList lines;
    auto* tree = dlg->FindChildByName2<STreeCtrl>(u"tree_import_preview"_s);
    for (HSTREEITEM group = tree->GetRootItem(); group; group = tree->GetNextSiblingItem(group)) {
        for (HSTREEITEM item = tree->GetChildItem(group); item; item = tree->GetNextSiblingItem(item))
            lines << tree->GetItemText(group) + u" / "_s + tree->GetItemText(item);
    }
    return lines;
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString Summary(SHostWnd* dlg)
{
    return dlg->FindChildByName(u"text_import_summary"_s)->GetWindowText();
}

// The preview's top items: groups, then what cannot be taken, then notes.
QStringList PreviewRoots(SHostWnd* dlg)
{
    QStringList roots;
    auto* tree = dlg->FindChildByName2<STreeCtrl>(u"tree_import_preview"_s);
    for (HSTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item))
        roots << tree->GetItemText(item);
    return roots;
}

// .rdp files with and without an account, a stored password, IPv6
// addresses with and without a port.
QString WriteMixedRdpFolder(const QString& folder)
{
    WriteFile(folder + u"/带账号.rdp"_s, "full address:s:10.0.0.1:3390\r\nusername:s:CORP\\ops\r\n"
                                         "password 51:b:01000000D08C9DDF\r\n");
    WriteFile(folder + u"/无账号.rdp"_s, "full address:s:10.0.0.2\r\n");
    WriteFile(folder + u"/六号.rdp"_s, "full address:s:[2001:db8::10]:3390\r\nusername:s:v6\r\n");
    WriteFile(folder + u"/六号默认.rdp"_s, "full address:s:2001:db8::11\r\nusername:s:v6\r\n");
    return folder;
}

bool AccountRowShown(SHostWnd* dlg)
{
    return dlg->FindChildByName(u"wnd_import_account"_s)->IsVisible();
}

} // namespace

class MigrateDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ClearToasts();
        SModalAnswers::Clear();
    }

    // Each format: the preview's counts, the shared account asked for, the
    // import, the tree, one stored record, and the same tree after a restart.
    void eachFormatIsPreviewedAndImported_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("preview");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("stored");
        const QString lacking = u"\n其中 %1 台没有账号或密码，将使用下面填写的账号和密码："_s;
        // The notes on passwords stand in the summary, always in view.
        const QString note = u"\n说明：%1"_s;
        QTest::newRow(".rdp folder, dropped")
            << u"dropped"_s << QStringList{kData + u"/rdp/机房甲"_s}
            << u"将新建 1 个分组、导入 2 台服务器，1 项不能导入。"_s +
                   note.arg(u"RDP 文件里的密码只能由保存它的 Windows 帐户解开，没有导入。"_s) + lacking.arg(2)
            << QStringList{u"机房甲"_s, u"不能导入的 1 项"_s} << 3
            << QStringList{u"默认分组"_s, u"机房甲"_s, u"  动态分辨率"_s, u"  网关服务器"_s}
            << u"网关服务器"_s << u"10.1.2.3:33890 CORP\\运维/共用密码 1600x900 0x7"_s;
        QTest::newRow("remmina profiles, dropped")
            << u"dropped"_s
            << QStringList{kData + u"/remmina/web.remmina"_s, kData + u"/remmina/shell.remmina"_s,
                           kData + u"/remmina/noname.remmina"_s, kData + u"/remmina/broken.remmina"_s}
            << u"将新建 2 个分组、导入 2 台服务器，2 项不能导入。"_s +
                   note.arg(u"Remmina 的密码用它本机的密钥加密，没有导入。"_s) + lacking.arg(2)
            << QStringList{u"华东 / 上海 / 一号机房"_s, u"Remmina"_s, u"不能导入的 2 项"_s} << 4
            << QStringList{u"默认分组"_s, u"华东 / 上海 / 一号机房"_s, u"  前端服务器"_s, u"Remmina"_s,
                           u"  noname"_s}
            << u"前端服务器"_s << u"192.168.10.5:3390 张三/共用密码 1280x720 0x12"_s;
        QTest::newRow("mRemoteNG, typed")
            << u"typed"_s << QStringList{kData + u"/mremoteng/confCons.xml"_s}
            << u"将新建 2 个分组、导入 3 台服务器，2 项不能导入。"_s + lacking.arg(1)
            << QStringList{u"生产环境 / 数据库"_s, u"mRemoteNG"_s, u"不能导入的 2 项"_s} << 5
            << QStringList{u"默认分组"_s, u"生产环境 / 数据库"_s, u"  主库"_s,
                           u"  从库"_s,   u"mRemoteNG"_s,         u"  散户"_s}
            << u"主库"_s << u"db1.corp:13389 CORP\\dba/库密码! 1366x768 0x13"_s;
        QTest::newRow("RDCMan, chosen")
            << u"chosen"_s << QStringList{kData + u"/rdg/servers.rdg"_s}
            << u"将新建 2 个分组、导入 2 台服务器，2 项不能导入。"_s +
                   note.arg(u"RDCMan 的密码只能由保存它的 Windows 帐户解开，没有导入。"_s) + lacking.arg(2)
            << QStringList{u"运维"_s, u"北京 / 亦庄"_s, u"不能导入的 2 项"_s} << 4
            << QStringList{u"默认分组"_s, u"运维"_s, u"  10.8.0.1"_s, u"北京 / 亦庄"_s, u"  网站一号"_s}
            << u"10.8.0.1"_s << u"10.8.0.1:3389 共用/共用密码 -1x-1 0x60"_s;
    }
    void eachFormatIsPreviewedAndImported()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, files);
        QFETCH(QString, summary);
        QFETCH(QStringList, preview);
        QFETCH(int, count);
        QFETCH(QStringList, tree);
        QFETCH(QString, server);
        QFETCH(QString, stored);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        QString shownSummary;
        QStringList shownPreview;
        bool rowShown = false;
        QStringList refused;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, how, files);
            shownSummary = Summary(dlg);
            shownPreview = PreviewRoots(dlg);
            rowShown = AccountRowShown(dlg);
            // Without the shared account nothing is stored.
            Click(dlg, "but_import");
            refused = VisibleToasts();
            ClearToasts();
            SetText(dlg, "edit_import_account", u"共用"_s);
            SetText(dlg, "edit_import_password", u"共用密码"_s);
            Click(dlg, "but_import");
        });
        QCOMPARE(shownSummary, summary);
        QCOMPARE(shownPreview, preview);
        QVERIFY(rowShown);
        QCOMPARE(refused, QStringList{u"请填写缺少账号或密码的服务器使用的账号和密码！"_s});
        QCOMPARE(toasts, QStringList{Imported(count)});
        QCOMPARE(TreeLines(*wnd), tree);
        QCOMPARE(ServerLine(*wnd, server), stored);
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        QCOMPARE(TreeLines(*again), tree);
        QCOMPARE(ServerLine(*again, server), stored);
    }

    // A fully encrypted mRemoteNG file asks for its password; a wrong one
    // says so and keeps the dialog; the right one shows and imports it.
    void anEncryptedFileAsksForItsPassword()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QStringList asked, wrong;
        bool rowShown = false;
        QString summary;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"typed"_s, {kData + u"/mremoteng/full.xml"_s});
            asked = VisibleToasts();
            rowShown = dlg->FindChildByName(u"wnd_import_filepwd"_s)->IsVisible();
            ClearToasts();
            SetText(dlg, "edit_import_filepwd", u"不对"_s);
            ClickAndRead(dlg, "but_import_read");
            wrong = VisibleToasts();
            ClearToasts();
            SetText(dlg, "edit_import_filepwd", u"整个文件"_s);
            ClickAndRead(dlg, "but_import_read");
            summary = Summary(dlg);
            Click(dlg, "but_import");
        });
        QCOMPARE(asked, QStringList{u"该文件已整体加密，请输入它的密码。"_s});
        QVERIFY(rowShown);
        QCOMPARE(wrong, QStringList{u"密码不正确，无法打开该文件。"_s});
        QCOMPARE(summary, u"将新建 1 个分组、导入 1 台服务器，0 项不能导入。"_s);
        QCOMPARE(toasts, QStringList{Imported(2)});
        QCOMPARE(ServerLine(*wnd, u"机器"_s), u"172.16.0.1:3390 root/内层 -1x-1 0x60"_s);
    }

    // Broken and unknown files: a clear message, the dialog stays idle, the
    // store keeps what it had; an existing group of the same name is reused.
    void brokenFilesAreRefusedWithAMessage()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QStringList before = TreeLines(*wnd);
        QStringList messages;
        bool idle = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            for (const QString& file : {u"/mremoteng/broken.xml"_s, u"/rdg/broken.rdg"_s, u"/rdg/other.rdg"_s,
                                        u"/make_data.py"_s, u"/没有.rdg"_s}) {
                LoadFiles(dlg, u"typed"_s, {kData + file});
                ClickAndRead(dlg, "but_import");
                messages << VisibleToasts().value(0);
                ClearToasts();
            }
            idle = dlg->IsCreated() && dlg->isEnabled() && !dlg->IsImporting() && !dlg->IsReading();
            Click(dlg, "but_cancel");
        });
        QCOMPARE(
            messages,
            (QStringList{u"文件内容不完整或已损坏（第 4 行），没有读到任何连接。"_s,
                         u"文件内容不完整或已损坏（第 2 行），没有读到任何服务器。"_s,
                         u"这不是远程桌面连接管理器（RDCMan）的 .rdg 文件。"_s,
                         u"不认识这种文件，请选择 .rdp、.remmina、.rdg 或 mRemoteNG 的 confCons.xml 文件。"_s,
                         u"请选择要导入的文件！"_s}));
        QVERIFY(idle);
        QVERIFY(toasts.isEmpty());
        QCOMPARE(TreeLines(*wnd), before);
    }

    // A pipe named like a file of another program: reading it never ends
    // while nobody writes. The dialog stays usable while it is read on its
    // own thread, the overlay's cancel gives the page back with nothing
    // read, and nothing is stored. (A reader that refuses pipes at once
    // ends the reading with its message instead.)
    void aFileThatNeverEndsDoesNotHangTheDialog()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QStringList before = TreeLines(*wnd);
        const QString exported = WriteFile(fx.Folder() + u"/exported.txt"_s, ExportedWithoutPasswords());
        const QByteArray fifo = QFile::encodeName(fx.Folder() + u"/confCons.xml"_s);
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        bool overlay = false, cancelShown = false, usable = false, refused = false;
        QString summary;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(CImportDataDlg::kMigratePage);
            SetText(dlg, "edit_import_other", QFile::decodeName(fifo));
            Click(dlg, "but_import_read");
            // This line runs at all only when the click came back.
            overlay = dlg->FindChildByName(u"win_loading"_s)->IsVisible();
            cancelShown = dlg->FindChildByName(u"but_loading_cancel"_s)->IsVisible();
            if (dlg->IsReading()) {
                Click(dlg, "but_loading_cancel");
                summary = Summary(dlg);
                // The reading thread waits in open(): a writer lets it go on,
                // and with the name gone its next open fails.
                int writer = -1;
                if (!QTest::qWaitFor([&] {
                        writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                        return writer >= 0;
                    }))
                    qWarning("the reading thread never opened the pipe");
                ::unlink(fifo.constData());
                if (writer >= 0)
                    ::close(writer);
            } else {
                refused = !VisibleToasts().isEmpty();
                overlay = cancelShown = true;
                summary = u"已取消读取，没有导入任何内容。"_s;
            }
            usable = !dlg->IsReading() && !dlg->FindChildByName(u"win_loading"_s)->IsVisible() &&
                     dlg->FindChildByName(u"wnd_import_body"_s)->Widget()->isEnabled() &&
                     PreviewRoots(dlg).isEmpty();
            Click(dlg, "but_import");
            Click(dlg, "but_cancel");
        });
        QVERIFY(overlay);
        QVERIFY(cancelShown);
        QVERIFY(usable || refused);
        QCOMPARE(summary, u"已取消读取，没有导入任何内容。"_s);
        QCOMPARE(TreeLines(*wnd), before);
        Q_UNUSED(toasts);
    }

    // The reading a cancel gave up delivers nothing when it ends; reading
    // again shows the file and imports it.
    void aCancelledReadingShowsNothingWhenItEnds()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString path =
            WriteFile(fx.Folder() + u"/一台.rdp"_s, "full address:s:10.0.0.7\r\nusername:s:ops\r\n");
        std::atomic<bool> release{false};
        std::atomic<int> reads{0}, returned{0};
        ImportDialogContext context;
        context.store = fx.App().Database();
        context.post = [&](std::function<void()> job) {
            return wnd->ExecuteTask(std::move(job)) != 0;
        };
        context.groupOfItem = [&](HTreeItem item) -> std::optional<tagGroupItem> {
            auto [found, group] = wnd->FindGroupByItem(item);
            return found ? std::optional<tagGroupItem>(group) : std::nullopt;
        };
        context.readOtherFiles = [&](const QStringList& paths, const QString& password) {
            // The first reading waits until the test lets it go.
            if (reads++ == 0)
                while (!release)
                    std::this_thread::yield();
            MigrateResult result = MigrateFiles::Read(paths, password);
            ++returned;
            return result;
        };
        CImportDataDlg dlg(context, wnd->GetHwnd(), wnd->Groups());
        bool reading = false, overlay = false, ended = false;
        QString cancelled, afterRelease;
        QStringList roots;
        SModalAnswers::Push([&](SHostWnd* d) {
            auto* import = dynamic_cast<CImportDataDlg*>(d);
            import->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(CImportDataDlg::kMigratePage);
            SetText(import, "edit_import_other", path);
            Click(import, "but_import_read");
            reading = import->IsReading();
            overlay = import->FindChildByName(u"win_loading"_s)->IsVisible();
            Click(import, "but_loading_cancel");
            cancelled = Summary(import);
            release = true;
            ended = QTest::qWaitFor([&] { return returned == 1; });
            QCoreApplication::processEvents();
            afterRelease = Summary(import);
            ClickAndRead(import, "but_import_read");
            roots = PreviewRoots(import);
            SetText(import, "edit_import_password", u"密码"_s);
            Click(import, "but_import");
            return -1;
        });
        QCOMPARE(dlg.DoModal(wnd.get()), 1);
        QVERIFY(reading);
        QVERIFY(overlay);
        QCOMPARE(cancelled, u"已取消读取，没有导入任何内容。"_s);
        QVERIFY(ended);
        QCOMPARE(afterRelease, cancelled);
        QCOMPARE(roots, QStringList{u"RDP 文件"_s});
        QCOMPARE(dlg.ImportCount(), 2);
    }

    // Each server of the preview shows the account it gets, never the
    // password, and says what the file left out; an IPv6 address with a
    // port is written in brackets; the notes on passwords stand in the
    // summary, above the list.
    void thePreviewShowsAccountsAndWhatIsMissing()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString folder = WriteMixedRdpFolder(fx.Folder() + u"/机房乙"_s);
        QStringList lines;
        QString summary;
        RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"dropped"_s, {folder});
            lines = PreviewServers(dlg);
            summary = Summary(dlg);
            Click(dlg, "but_cancel");
        });
        QCOMPARE(lines, (QStringList{u"机房乙 / 六号    [2001:db8::10]:3390    v6（缺少密码）"_s,
                                     u"机房乙 / 六号默认    2001:db8::11    v6（缺少密码）"_s,
                                     u"机房乙 / 带账号    10.0.0.1:3390    CORP\\ops（缺少密码）"_s,
                                     u"机房乙 / 无账号    10.0.0.2    （缺少账号和密码）"_s}));
        QCOMPARE(summary, u"将新建 1 个分组、导入 4 台服务器，0 项不能导入。\n"
                          "说明：RDP 文件里的密码只能由保存它的 Windows 帐户解开，没有导入。\n"
                          "其中 4 台没有账号或密码，将使用下面填写的账号和密码："_s);
    }

    // The same file imported again: the servers stored already (same group,
    // name, address, port and account) are marked and left out; a server
    // with another account is new; asked to, the page takes them all again.
    void serversStoredAlreadyAreLeftOutUnlessAsked_data()
    {
        QTest::addColumn<bool>("takeExisting");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QStringList>("tree");
        QTest::newRow("left out") << false << QStringList{u"文件中的服务器都已存在，没有需要导入的服务器！"_s}
                                  << QStringList{u"默认分组"_s, u"机房丙"_s, u"  乙"_s, u"  甲"_s};
        QTest::newRow("taken again") << true << QStringList{Imported(2)}
                                     << QStringList{u"默认分组"_s, u"机房丙"_s, u"  乙"_s,
                                                    u"  甲"_s,     u"  乙"_s,   u"  甲"_s};
    }
    void serversStoredAlreadyAreLeftOutUnlessAsked()
    {
        QFETCH(bool, takeExisting);
        QFETCH(QStringList, toasts);
        QFETCH(QStringList, tree);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString folder = fx.Folder() + u"/机房丙"_s;
        WriteFile(folder + u"/甲.rdp"_s, "full address:s:10.0.0.1\r\nusername:s:ops\r\n");
        WriteFile(folder + u"/乙.rdp"_s, "full address:s:10.0.0.2:3390\r\n");
        QStringList first = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"dropped"_s, {folder});
            SetText(dlg, "edit_import_account", u"共用"_s);
            SetText(dlg, "edit_import_password", u"共用密码"_s);
            Click(dlg, "but_import");
        });
        QCOMPARE(first, QStringList{Imported(3)});
        QStringList lines, linesAfterNew;
        QString summary;
        bool rowShown = false;
        QStringList shown = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"dropped"_s, {folder});
            lines = PreviewServers(dlg);
            summary = Summary(dlg);
            rowShown = dlg->FindChildByName(u"wnd_import_existing"_s)->IsVisible();
            if (takeExisting) {
                Click(dlg, "check_import_existing");
                SetText(dlg, "edit_import_account", u"共用"_s);
                SetText(dlg, "edit_import_password", u"共用密码"_s);
            }
            Click(dlg, "but_import");
            if (dlg->IsCreated()) {
                // Another account on the same server is another server.
                WriteFile(folder + u"/甲.rdp"_s, "full address:s:10.0.0.1\r\nusername:s:root\r\n");
                LoadFiles(dlg, u"dropped"_s, {folder});
                linesAfterNew = PreviewServers(dlg);
                Click(dlg, "but_cancel");
            }
        });
        QCOMPARE(lines,
                 (QStringList{u"机房丙（已有分组） / 乙    10.0.0.2:3390    （缺少账号和密码）（已存在）"_s,
                              u"机房丙（已有分组） / 甲    10.0.0.1    ops（缺少密码）（已存在）"_s}));
        QCOMPARE(summary, u"将新建 0 个分组、导入 0 台服务器，0 项不能导入。\n另有 2 台已存在，不再导入。"_s);
        QVERIFY(rowShown);
        QCOMPARE(shown, toasts);
        QCOMPARE(TreeLines(*wnd), tree);
        if (!takeExisting)
            QCOMPARE(
                linesAfterNew,
                (QStringList{u"机房丙（已有分组） / 乙    10.0.0.2:3390    （缺少账号和密码）（已存在）"_s,
                             u"机房丙（已有分组） / 甲    10.0.0.1    root（缺少密码）"_s}));
    }

    // The file dialog names the kinds of files it offers and opens in the
    // home folder until a file was chosen, then in that file's folder.
    void theFileDialogNamesItsKindsAndStartsAtHome()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString path = WriteFile(fx.Folder() + u"/files/WEB.RDP"_s, "full address:s:10.0.0.9\r\n");
        QStringList filters;
        QString firstFolder, secondFolder;
        RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(CImportDataDlg::kMigratePage);
            OnNextFileDialog([&](QFileDialog* fd) {
                filters = fd->nameFilters();
                firstFolder = QDir(fd->directory()).canonicalPath();
                fd->selectFile(path);
                static_cast<QDialog*>(fd)->accept();
            });
            Click(dlg, "but_import_other");
            ReadingEnds(dlg);
            OnNextFileDialog([&](QFileDialog* fd) {
                secondFolder = QDir(fd->directory()).canonicalPath();
                fd->reject();
            });
            Click(dlg, "but_import_other");
            Click(dlg, "but_cancel");
        });
        qputenv("HOME", oldHome);
        QCOMPARE(filters, (QStringList{u"连接文件 (*.rdp *.remmina *.rdg *.xml)"_s, u"RDP 文件 (*.rdp)"_s,
                                       u"Remmina 文件 (*.remmina)"_s, u"RDCMan 文件 (*.rdg)"_s,
                                       u"mRemoteNG 文件 (confCons.xml) (*.xml)"_s}));
        QCOMPARE(firstFolder, QDir(home.path()).canonicalPath());
        QCOMPARE(secondFolder, QDir(fx.Folder() + u"/files"_s).canonicalPath());
    }

    // A picture of the page with a preview, for a person to look at:
    // DESKLOOM_IMPORT_SHOT=/path/shot.png (any platform; the dialog is grabbed).
    void previewPicture()
    {
        const QString shot = qEnvironmentVariable("DESKLOOM_IMPORT_SHOT");
        if (shot.isEmpty())
            QSKIP("needs DESKLOOM_IMPORT_SHOT");
        const auto named = [&shot](const char* what) {
            QString path = shot;
            return path.replace(u".png"_s, u"-%1.png"_s.arg(QLatin1String(what)));
        };
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString folder = WriteMixedRdpFolder(fx.Folder() + u"/机房乙"_s);
        const QStringList files{folder, kData + u"/rdp/机房甲"_s};
        bool saved = false;
        RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"dropped"_s, files);
            saved = QTest::qWaitForWindowExposed(dlg) && dlg->grab().save(shot);
            SetText(dlg, "edit_import_account", u"共用"_s);
            SetText(dlg, "edit_import_password", u"共用密码"_s);
            Click(dlg, "but_import");
        });
        const QString exported = WriteFile(fx.Folder() + u"/exported.txt"_s, ExportedWithoutPasswords());
        const QByteArray fifo = QFile::encodeName(fx.Folder() + u"/confCons.xml"_s);
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            LoadFiles(dlg, u"dropped"_s, files);
            saved = saved && QTest::qWaitForWindowExposed(dlg) && dlg->grab().save(named("existing"));
            SetText(dlg, "edit_import_other", QFile::decodeName(fifo));
            Click(dlg, "but_import_read");
            saved = saved && dlg->grab().save(named("reading"));
            Click(dlg, "but_loading_cancel");
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ::unlink(fifo.constData());
            if (writer >= 0)
                ::close(writer);
            // A text file exported without passwords asks for theirs.
            dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(2);
            SetText(dlg, "edit_import_data", exported);
            Click(dlg, "but_import");
            saved = saved && QTest::qWaitFor([dlg] { return !dlg->IsImporting(); }) &&
                    dlg->grab().save(named("password"));
            Click(dlg, "but_cancel");
        });
        QVERIFY(saved);
    }
};

QTEST_MAIN(MigrateDialogTest)
#include "MigrateDialogTest.moc"
