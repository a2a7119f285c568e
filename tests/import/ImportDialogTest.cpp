// The import dialog over the real main window and a temporary data folder:
// each mode with typed, chosen and dropped files, the checks and their
// messages, the overlay while the worker imports, the tree growing in file
// order, and the store agreeing with the window afterwards.
#include "ExportedWithoutPasswords.h"
#include "ImportDialogSupport.h"
#include "mainframe/UiFixture.h"

#include "common/ProgramTypes.h"
#include "importdlg/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "platform/CodePage.h"
#include "toolkit/SEdit.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace toolkit;
using namespace Qt::StringLiterals;

namespace {

const QString kChooseFile = u"请选择要导入的文件！"_s;
const QString kChooseGroup2 = u"请选择分组 (-2)！"_s;
const QString kChooseGroup1 = u"请选择分组 (-1)！"_s;
const QString kFailed = u"导入数据失败,请重试！"_s;
const char* const kEdits[] = {"edit_import_group", "edit_import_server", "edit_import_data"};

QString Imported(int count)
{
    return QString::asprintf("成功导入( %d )条数据！", count);
}

// The main window's result toasts among those still shown (refusals inside
// the dialog stay on screen for their time).
QStringList Successes(const QStringList& toasts)
{
    return toasts.filter(QRegularExpression(u"^成功导入"_s));
}

QString WriteFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A second connection holding the store's write lock until released.
class StoreHolder
{
public:
    explicit StoreHolder(const QString& path)
    {
        if (sqlite3_open16(path.utf16(), &m_db) == SQLITE_OK)
            m_holding = sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreHolder() { Release(); }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;
    bool Holding() const { return m_holding; }
    void Release()
    {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        m_holding = false;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_holding = false;
};

CImportDataDlg* AsImportDialog(SHostWnd* dlg)
{
    return dynamic_cast<CImportDataDlg*>(dlg);
}

void SelectPage(SHostWnd* dlg, int page)
{
    dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(page);
}

QString EditText(SHostWnd* dlg, int page)
{
    return dlg->FindChildByName(QLatin1String(kEdits[page]))->GetWindowText();
}

bool OverlayShown(SHostWnd* dlg)
{
    return dlg->FindChildByName(u"win_loading"_s)->IsVisible();
}

// Runs the import command; `drive` gets the dialog inside its modal loop and
// must end it, by an import or by a button. Returns the command's toasts.
QStringList RunImportCommand(CMainFrameWnd& wnd, std::function<void(CImportDataDlg*)> drive)
{
    ClearToasts();
    SModalAnswers::Push([drive = std::move(drive)](SHostWnd* dlg) {
        // A test that fails to end the dialog must not hang the whole run.
        QTimer::singleShot(120000, dlg, [dlg] { static_cast<SHostDialog*>(dlg)->EndDialog(99); });
        drive(AsImportDialog(dlg));
        return -1;
    });
    wnd.OnCommandNotify(cmd::kImport);
    return VisibleToasts();
}

// Types a path on a page and starts the import.
void ImportTyped(CImportDataDlg* dlg, int page, const QString& path)
{
    SelectPage(dlg, page);
    SetText(dlg, kEdits[page], path);
    Click(dlg, "but_import");
}

// Answers the next file dialog: records the folder it opened in, then
// chooses `path`, or cancels when it is empty.
void AnswerFileDialog(QString* openedIn, const QString& path)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, openedIn, path] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd)
            return;
        poll->stop();
        poll->deleteLater();
        *openedIn = QDir(fd->directory()).canonicalPath();
        if (path.isEmpty()) {
            fd->reject();
            return;
        }
        fd->selectFile(path);
        static_cast<QDialog*>(fd)->accept(); // QFileDialog hides its override
    });
    poll->start(5);
}

// Drops local files on a widget of the dialog the way a file manager does.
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

QByteArray Ansi(const QString& text)
{
    QByteArray bytes;
    platform::ToAnsi(text, bytes);
    return bytes;
}

QByteArray Utf16LeWithMark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class ImportDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        ClearToasts();
        SModalAnswers::Clear();
    }

    // One file per mode, typed into its page; the tree and the store agree
    // afterwards (the restarted window shows the same tree).
    void eachModeImportsATypedFile_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("tree");
        QTest::newRow("groups") << 0 << u"生产\n测试 环境\n\t\n生产\n默认分组\n\n预发布\r\n"_s << 3
                                << QStringList{u"默认分组"_s, u"生产"_s, u"\t"_s, u"预发布"_s};
        // Fewer than five fields: no account, which the store refuses.
        QTest::newRow("servers") << 1
                                 << u"web1 10.0.0.1 3389 admin pw\nshort 10.0.0.2\n\tweb2\t10.0.0.3\n"
                                    "web1 10.0.0.1 3389 admin pw\ndb 10.0.0.4 +1433 sa 密码 extra\n"_s
                                 << 3 << QStringList{u"默认分组"_s, u"  web1"_s, u"  web1"_s, u"  db"_s};
        QTest::newRow("mixed") << 2
                               << u"orphan 1.1.1.1 22 a b\n华东\nweb 10.0.0.1 3389 admin pw\n默认分组\n"
                                  "db 10.0.0.2 1433 sa pw\nA\tB\nx 1.1.1.1 1 a b\n"_s
                               << 5 << QStringList{u"默认分组"_s, u"  db"_s, u"华东"_s,
                                                   u"  web"_s,    u"A\tB"_s, u"  x"_s};
    }
    void eachModeImportsATypedFile()
    {
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QStringList, tree);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        const QString path = WriteFile(fx.Folder(), u"list.txt"_s, text.toUtf8());
        const QStringList toasts =
            RunImportCommand(*wnd, [&](CImportDataDlg* dlg) { ImportTyped(dlg, page, path); });
        QCOMPARE(toasts, QStringList{Imported(count)});
        QCOMPARE(TreeLines(*wnd), tree);
        if (page == 1) {
            const auto it = std::find_if(wnd->Servers().begin(), wnd->Servers().end(),
                                         [](const auto& e) { return e.second.name == u"db"_s; });
            QVERIFY(it != wnd->Servers().end());
            QCOMPARE(it->second.port, 1433);
            QCOMPARE(it->second.password, u"密码"_s);
            QCOMPARE(it->second.config, std::int64_t(0x60));
            QCOMPARE(it->second.width, -1);
            QVERIFY(it->second.id > 0);
        }
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        QCOMPARE(TreeLines(*again), tree);
    }

    // The same text in each encoding an import file may come in.
    void eachEncodingImportsTheSameTree_data()
    {
        const QString text = u"华东机房\n服务器一 10.0.0.1 3389 管理员 密码\n"_s;
        QString crlf = text;
        crlf.replace(u"\n"_s, u"\r\n"_s);
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ansi (cp936)") << Ansi(text);
        QTest::newRow("utf-8 with mark, crlf") << QByteArray("\xEF\xBB\xBF") + crlf.toUtf8();
        QTest::newRow("utf-8 without mark") << text.toUtf8();
        QTest::newRow("utf-16 le with mark") << Utf16LeWithMark(crlf);
    }
    void eachEncodingImportsTheSameTree()
    {
        QFETCH(QByteArray, bytes);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString path = WriteFile(fx.Folder(), u"list.txt"_s, bytes);
        const QStringList toasts =
            RunImportCommand(*wnd, [&](CImportDataDlg* dlg) { ImportTyped(dlg, 2, path); });
        QCOMPARE(toasts, QStringList{Imported(2)});
        const QStringList tree{u"默认分组"_s, u"华东机房"_s, u"  服务器一"_s};
        QCOMPARE(TreeLines(*wnd), tree);
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        QCOMPARE(TreeLines(*again), tree);
        QCOMPARE(again->Servers().begin()->second.account, u"管理员"_s);
    }

    // The file dialog opens in the home folder first, then in the folder of
    // the file chosen last: on another page, and in a new dialog.
    void aChosenFileIsImportedAndItsFolderRemembered()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
        UiFixture fx;
        CApp& app = fx.Start();
        auto wnd = OpenMainWindow(app);
        const QString lists = fx.Folder() + u"/lists"_s;
        QDir().mkpath(lists);
        const QString path = WriteFile(lists, u"groups.txt"_s, "alpha\nbeta\n");
        const QString canonicalLists = QDir(lists).canonicalPath();
        QString first, second, third;
        QString dataEdit = u"unchanged"_s;
        QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            AnswerFileDialog(&first, path);
            Click(dlg, "but_import_group");
            // Cancelling the file dialog changes nothing.
            SelectPage(dlg, 2);
            AnswerFileDialog(&second, {});
            Click(dlg, "but_import_data");
            dataEdit = EditText(dlg, 2);
            SelectPage(dlg, 0);
            Click(dlg, "but_import");
        });
        QCOMPARE(first, QDir(home.path()).canonicalPath());
        QCOMPARE(second, canonicalLists);
        QCOMPARE(dataEdit, QString());
        QCOMPARE(toasts, QStringList{Imported(2)});
        QCOMPARE(app.LastImportFolder(), lists);

        QString chosen;
        toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            SelectPage(dlg, 1);
            AnswerFileDialog(&third, path);
            Click(dlg, "but_import_server");
            chosen = EditText(dlg, 1);
            Click(dlg, "but_cancel");
        });
        QCOMPARE(third, canonicalLists);
        QCOMPARE(chosen, path);
        QVERIFY(toasts.isEmpty());
    }

    // A file exported without passwords holds the export's mark in each
    // password field. The import stores nothing until the password of those
    // servers is typed, then gives it to them all; the mark is never stored.
    void serversExportedWithoutPasswordsAskForTheirPassword_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("tree");
        QTest::newRow("servers") << 1 << 3 << QStringList{u"默认分组"_s, u"  web"_s, u"  db"_s, u"  keep"_s};
        QTest::newRow("groups and servers")
            << 2 << 4 << QStringList{u"默认分组"_s, u"华东"_s, u"  web"_s, u"  db"_s, u"  keep"_s};
    }
    void serversExportedWithoutPasswordsAskForTheirPassword()
    {
        QFETCH(int, page);
        QFETCH(int, count);
        QFETCH(QStringList, tree);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        // A real password that only contains the mark stays as it is.
        QByteArray bytes = ExportedWithoutPasswords();
        bytes += "keep 10.0.0.2 3389 root **\r\n";
        const QString path = WriteFile(fx.Folder(), u"exported.txt"_s, bytes);
        const QStringList before = TreeLines(*wnd);
        QStringList asked, treeWhileAsked;
        bool rowShown = false, idle = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            ImportTyped(dlg, page, path);
            QTRY_VERIFY(!dlg->IsImporting());
            asked = VisibleToasts();
            treeWhileAsked = TreeLines(*wnd);
            rowShown = dlg->FindChildByName(
                              QLatin1String(page == 1 ? "wnd_import_server_pwd" : "wnd_import_data_pwd"))
                           ->IsVisible();
            idle = dlg->IsCreated() && dlg->isEnabled() && !OverlayShown(dlg);
            ClearToasts();
            SetText(dlg, page == 1 ? "edit_import_server_pwd" : "edit_import_data_pwd", u"新密码"_s);
            Click(dlg, "but_import");
        });
        QCOMPARE(asked,
                 QStringList{u"文件中有 2 台服务器导出时没有保存密码，请填写它们的登录密码后再导入！"_s});
        QCOMPARE(treeWhileAsked, before);
        QVERIFY(rowShown);
        QVERIFY(idle);
        QCOMPARE(Successes(toasts), QStringList{Imported(count)});
        QCOMPARE(TreeLines(*wnd), tree);
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        QStringList passwords;
        for (const auto& [item, server] : again->Servers())
            passwords << server.name + u':' + server.password;
        passwords.sort();
        QCOMPARE(passwords, (QStringList{u"db:新密码"_s, u"keep:**"_s, u"web:新密码"_s}));
    }

    // Drops: the first .txt (any case) goes into the current page's edit,
    // other files are ignored, a folder named .txt is refused on import.
    void droppedFilesFillTheCurrentPage()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString csv = WriteFile(fx.Folder(), u"notes.csv"_s, "x\n");
        const QString upper = WriteFile(fx.Folder(), u"SERVERS.TXT"_s, "组一\ns1 10.0.0.1 22 a b\n");
        const QString lower = WriteFile(fx.Folder(), u"groups.txt"_s, "g\n");
        const QString folder = fx.Folder() + u"/folder.txt"_s;
        QDir().mkpath(folder);
        QString afterCsv, afterMany, folderEdit;
        QStringList folderToasts;
        bool idleAfterRefusal = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            auto* dataEdit = dlg->FindChildByName2<SEdit>(u"edit_import_data"_s);
            SelectPage(dlg, 2);
            DropFiles(dataEdit, {csv});
            afterCsv = EditText(dlg, 2);
            // Dropped on the edit: the dialog takes the file, not the edit as text.
            DropFiles(dataEdit, {csv, upper, lower});
            afterMany = EditText(dlg, 2);
            SelectPage(dlg, 0);
            DropFiles(dlg, {folder});
            folderEdit = EditText(dlg, 0);
            Click(dlg, "but_import");
            folderToasts = VisibleToasts();
            idleAfterRefusal = dlg->IsCreated() && dlg->isEnabled() && !OverlayShown(dlg);
            ClearToasts();
            SelectPage(dlg, 2);
            Click(dlg, "but_import");
        });
        QCOMPARE(afterCsv, QString());
        QCOMPARE(afterMany, upper);
        QCOMPARE(folderEdit, folder);
        QCOMPARE(folderToasts, QStringList{kChooseFile});
        QVERIFY(idleAfterRefusal);
        QCOMPARE(toasts, QStringList{Imported(2)});
        QCOMPARE(TreeLines(*wnd), (QStringList{u"默认分组"_s, u"组一"_s, u"  s1"_s}));
    }

    // Server targets are offered by group id, oldest first, the first chosen;
    // an entry that is not in the group table is refused.
    void groupsAreListedByIdWithTheFirstSelected()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString path = WriteFile(fx.Folder(), u"s.txt"_s, "s 1.1.1.1 22 a b\n");
        GroupTable table;
        for (auto [item, id, name] : {std::tuple{101, 7, u"七"_s}, {102, 3, u"三"_s}, {103, 5, u"五"_s}}) {
            tagGroupItem g;
            g.id = id;
            g.name = name;
            g.treeItem = static_cast<HTreeItem>(item);
            table.emplace(g.treeItem, g);
        }
        // The dialog needs only its narrow context: here nothing gets as far as the worker.
        ImportDialogContext context;
        context.store = fx.App().Database();
        CImportDataDlg dlg(context, wnd->GetHwnd(), table);
        QStringList names;
        QList<quintptr> data;
        int current = -2;
        QStringList toasts;
        SModalAnswers::Push([&](SHostWnd* d) {
            auto* combo = d->FindChildByName2<SComboBox>(u"cbx_import_group"_s);
            for (int i = 0; i < combo->GetCount(); ++i) {
                names << combo->GetText(i);
                data << combo->GetItemData(i);
            }
            current = combo->GetCurSel();
            combo->AddItem(u"gone"_s, 999);
            combo->SetCurSel(combo->GetCount() - 1);
            ImportTyped(AsImportDialog(d), 1, path);
            toasts = VisibleToasts();
            return 8;
        });
        QCOMPARE(dlg.DoModal(wnd.get()), 8);
        QCOMPARE(names, (QStringList{u"三"_s, u"五"_s, u"七"_s}));
        QCOMPARE(data, (QList<quintptr>{102, 103, 101}));
        QCOMPARE(current, 0);
        QCOMPARE(toasts, QStringList{kChooseGroup1});
        QCOMPARE(dlg.ImportCount(), 0);
    }

    // Without groups the server page asks for one; the other pages work.
    void withoutGroupsOnlyTheServerPageRefuses()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd->DeleteGroup(wnd->Groups().begin()->second));
        QVERIFY(wnd->Groups().empty());
        const QString servers = WriteFile(fx.Folder(), u"s.txt"_s, "s 1.1.1.1 22 a b\n");
        const QString mixed = WriteFile(fx.Folder(), u"m.txt"_s, "新组\ns 1.1.1.1 22 a b\n");
        int comboCount = -1;
        QStringList refused;
        QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            comboCount = dlg->FindChildByName2<SComboBox>(u"cbx_import_group"_s)->GetCount();
            ImportTyped(dlg, 1, servers);
            refused = VisibleToasts();
            ImportTyped(dlg, 2, mixed);
        });
        QCOMPARE(comboCount, 0);
        QCOMPARE(refused, QStringList{kChooseGroup2});
        QCOMPARE(Successes(toasts), QStringList{Imported(2)});
        QCOMPARE(TreeLines(*wnd), (QStringList{u"新组"_s, u"  s"_s}));
    }

    // Files that give nothing still end the dialog with 1 and a count of 0;
    // a missing path is refused before the import starts.
    void anImportCreatingNothingStillSucceeds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << u"empty"_s;
        QTest::newRow("only line feeds") << u"feeds"_s;
        QTest::newRow("only tabs, server page") << u"tabs"_s;
        QTest::newRow("a pipe, not a file") << u"pipe"_s;
        QTest::newRow("vanishes before the worker reads it") << u"vanish"_s;
    }
    void anImportCreatingNothingStillSucceeds()
    {
        QFETCH(QString, kind);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QString path = fx.Folder() + u"/list.txt"_s;
        if (kind == u"pipe"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            WriteFile(fx.Folder(), u"list.txt"_s,
                      kind == u"feeds"_s    ? QByteArray("\n\n\r\n")
                      : kind == u"tabs"_s   ? QByteArray("\t\n\t\t\na\tb\tc\td\te\n")
                      : kind == u"vanish"_s ? QByteArray("g1\ng2\n")
                                            : QByteArray());
        std::atomic<bool> release{false};
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            if (kind == u"vanish"_s) {
                // The worker is busy until the file is gone; the import waits behind.
                wnd->ExecuteTask([&release] {
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
                ImportTyped(dlg, 0, path);
                QFile::remove(path);
                release = true;
                return;
            }
            ImportTyped(dlg, kind == u"tabs"_s ? 1 : 0, path);
        });
        QCOMPARE(toasts, QStringList{Imported(0)});
        QCOMPARE(TreeLines(*wnd), QStringList{u"默认分组"_s});
    }

    void missingPathsAreRefusedAndTheDialogStays_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << u"empty"_s;
        QTest::newRow("missing") << u"missing"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("removed after choosing") << u"removed"_s;
    }
    void missingPathsAreRefusedAndTheDialogStays()
    {
        QFETCH(QString, kind);
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QString path;
        if (kind == u"missing"_s)
            path = fx.Folder() + u"/none.txt"_s;
        else if (kind == u"folder"_s)
            path = fx.Folder();
        else if (kind == u"removed"_s)
            path = WriteFile(fx.Folder(), u"list.txt"_s, "g\n");
        QStringList refused;
        bool stillIdle = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            QString dummy;
            if (kind == u"removed"_s) {
                AnswerFileDialog(&dummy, path);
                Click(dlg, "but_import_group");
                QFile::remove(path);
            } else {
                SetText(dlg, kEdits[0], path);
            }
            Click(dlg, "but_import");
            refused = VisibleToasts();
            stillIdle = dlg->IsCreated() && dlg->isEnabled() && !OverlayShown(dlg) && !dlg->IsImporting();
            Click(dlg, "but_cancel");
        });
        QCOMPARE(refused, QStringList{kChooseFile});
        QVERIFY(stillIdle);
        QVERIFY(Successes(toasts).isEmpty());
    }

    // A close request (Alt+F4, the window manager's button) never ends the dialog.
    void closeRequestsKeepTheDialog()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        bool open = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            dlg->close();
            QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
            QApplication::sendEvent(dlg, &altF4);
            open = dlg->IsCreated() && dlg->isVisible();
            Click(dlg, "btn_close");
        });
        QVERIFY(open);
        QVERIFY(toasts.isEmpty());
    }

    void aRefusedJobReturnsTheDialogToIdle()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        const QString path = WriteFile(fx.Folder(), u"g.txt"_s, "g\n");
        wnd->StopWorker();
        QStringList refused;
        bool idle = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            ImportTyped(dlg, 0, path);
            refused = VisibleToasts();
            idle = dlg->IsCreated() && dlg->isEnabled() && !OverlayShown(dlg) &&
                   !dlg->IsTimerRunning(CImportDataDlg::IDT_IMPORT_LOADING);
            Click(dlg, "but_cancel");
        });
        QCOMPARE(refused, QStringList{kFailed});
        QVERIFY(idle);
        QVERIFY(Successes(toasts).isEmpty());
        QCOMPARE(TreeLines(*wnd), QStringList{u"默认分组"_s});
    }

    // Another program holding the data file beyond the store's wait: the
    // import says it failed (never "imported 0 items") and the dialog stays
    // for another attempt, which works once the other program lets go.
    void aStoreThatCannotSaveFailsTheImport()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QVERIFY(wnd);
        fx.App().Database()->SetBusyTimeout(200);
        const QString path = WriteFile(fx.Folder(), u"servers.txt"_s,
                                       "web1 10.0.0.1 3389 admin pw\nweb2 10.0.0.2 3389 admin pw\n");
        QProcess locker;
        locker.start(QString::fromUtf8(STORE_FAULT_HELPER),
                     {u"lock"_s, fx.App().Database()->DatabasePath(), u"exclusive"_s});
        QVERIFY(locker.waitForReadyRead(20000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));

        QStringList shown;
        bool idle = false;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            ImportTyped(dlg, 1, path);
            idle = QTest::qWaitFor([dlg] { return !dlg->IsImporting(); }, 20000);
            shown = VisibleToasts();
            idle = idle && dlg->IsCreated() && dlg->isEnabled() && !OverlayShown(dlg);
            Click(dlg, "but_cancel");
        });
        QCOMPARE(shown, QStringList{kFailed});
        QVERIFY(idle);
        QVERIFY(Successes(toasts).isEmpty());
        QCOMPARE(TreeLines(*wnd), QStringList{u"默认分组"_s});

        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(20000));
        QCOMPARE(RunImportCommand(*wnd, [&](CImportDataDlg* dlg) { ImportTyped(dlg, 1, path); }),
                 QStringList{Imported(2)});
        QCOMPARE(TreeLines(*wnd), (QStringList{u"默认分组"_s, u"  web1"_s, u"  web2"_s}));
    }

    // While the worker imports, each created item reaches the tree in file
    // order; the dialog is disabled under its overlay, its animation runs,
    // the UI thread keeps serving its event loop, and close requests are ignored.
    void theTreeGrowsInFileOrderWhileTheImportRuns()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QString text;
        QStringList expectedOrder, expectedTree{u"默认分组"_s};
        for (int g = 1; g <= 3; ++g) {
            const QString group = u"组%1"_s.arg(g);
            text += group + u'\n';
            expectedOrder << group;
            expectedTree << group;
            for (int s = 1; s <= 5; ++s) {
                const QString server = u"服务器%1-%2"_s.arg(g).arg(s);
                text += server + u" 10.0.%1.%2 3389 admin pw\n"_s.arg(g).arg(s);
                expectedOrder << server;
                expectedTree << u"  "_s + server;
            }
        }
        const QString path = WriteFile(fx.Folder(), u"list.txt"_s, text.toUtf8());

        QPointer<CImportDataDlg> dialog;
        QStringList arrived;
        QList<int> treeCounts;
        bool alwaysImporting = true;
        bool loopRan = false;
        bool closeIgnored = false;
        wnd->SetMessageHandler([&](UINT msg, WPARAM w, LPARAM l, LRESULT&) {
            if (msg != msg::UM_IMPORT_ADD)
                return false;
            arrived << (l == msg::kImportAddGroup ? reinterpret_cast<const tagGroupItem*>(w)->name
                                                  : reinterpret_cast<const tagServerItem*>(w)->name);
            treeCounts << wnd->Tree()->GetCount();
            alwaysImporting = alwaysImporting && dialog && dialog->IsImporting() && !dialog->isEnabled() &&
                              OverlayShown(dialog) &&
                              dialog->IsTimerRunning(CImportDataDlg::IDT_IMPORT_LOADING);
            if (arrived.size() == 1) {
                // Another program holds the store for a moment: the worker
                // waits for it, and meanwhile the UI thread serves its loop,
                // which is what lets the holder go.
                auto holder = std::make_shared<StoreHolder>(fx.Folder() + u"/dkdata/rdp.db"_s);
                QTimer::singleShot(0, [&loopRan, holder] {
                    loopRan = holder->Holding();
                    holder->Release();
                });
                dialog->close();
                closeIgnored =
                    dialog->IsCreated() && dialog->IsTimerRunning(CImportDataDlg::IDT_IMPORT_LOADING);
            }
            return false;
        });
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            dialog = dlg;
            ImportTyped(dlg, 2, path);
        });
        wnd->SetMessageHandler({});
        QCOMPARE(toasts, QStringList{Imported(18)});
        QCOMPARE(arrived, expectedOrder);
        for (int i = 0; i < treeCounts.size(); ++i)
            QCOMPARE(treeCounts[i], 1 + i);
        QVERIFY(alwaysImporting);
        QVERIFY(loopRan);
        QVERIFY(closeIgnored);
        QCOMPARE(TreeLines(*wnd), expectedTree);
    }

    // More servers than go over to the UI thread at once: each still arrives
    // as its own message, in file order, while the dialog is importing, and
    // one the window refuses is neither in the tree nor counted.
    void serversArriveOneByOneInFileOrderAcrossBatches()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        constexpr int kServers = 3 * ImportDialogSink::kBatchSize + 17;
        QByteArray text;
        QStringList expectedOrder, expectedTree{u"默认分组"_s};
        for (int i = 0; i < kServers; ++i) {
            const QString name = u"服务器%1"_s.arg(i);
            text += (name + u" 10.0.0.1 3389 admin pw\n"_s).toUtf8();
            expectedOrder << name;
            if (i % 100 != 99)
                expectedTree << u"  "_s + name;
        }
        const QString path = WriteFile(fx.Folder(), u"servers.txt"_s, text);

        QPointer<CImportDataDlg> dialog;
        QStringList arrived;
        bool treeGrewByOne = true;
        bool alwaysImporting = true;
        wnd->SetMessageHandler([&](UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
            if (msg != msg::UM_IMPORT_ADD || l != msg::kImportAddServer)
                return false;
            // Before the k-th server: the group and the k - 1 before it, less
            // those refused.
            const int before = static_cast<int>(arrived.size());
            treeGrewByOne = treeGrewByOne && wnd->Tree()->GetCount() == 1 + before - before / 100;
            arrived << reinterpret_cast<const tagServerItem*>(w)->name;
            alwaysImporting = alwaysImporting && dialog && dialog->IsImporting() && !dialog->isEnabled() &&
                              OverlayShown(dialog);
            if (arrived.size() % 100 == 0) {
                result = 0; // refused
                return true;
            }
            return false;
        });
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            dialog = dlg;
            ImportTyped(dlg, 1, path);
        });
        wnd->SetMessageHandler({});
        QCOMPARE(toasts, QStringList{Imported(kServers - kServers / 100)});
        QCOMPARE(arrived, expectedOrder);
        QVERIFY(treeGrewByOne);
        QVERIFY(alwaysImporting);
        QCOMPARE(TreeLines(*wnd), expectedTree);
    }

    // Pictures of the dialog on a real display, idle and while importing:
    // DESKLOOM_IMPORT_SHOT=/path/shot.png QT_QPA_PLATFORM=xcb DISPLAY=:N
    void screenshotsOnARealDisplay()
    {
        const QString shot = qEnvironmentVariable("DESKLOOM_IMPORT_SHOT");
        if (shot.isEmpty() || QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs DESKLOOM_IMPORT_SHOT and an X display (QT_QPA_PLATFORM=xcb)");
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        QString text;
        for (int i = 0; i < 200; ++i)
            text += u"服务器%1 10.0.0.%2 3389 管理员 密码\n"_s.arg(i).arg(i % 250);
        const QString path = WriteFile(fx.Folder(), u"servers.txt"_s, text.toUtf8());
        std::atomic<bool> release{false};
        int framesSeen = 0;
        const QStringList toasts = RunImportCommand(*wnd, [&](CImportDataDlg* dlg) {
            if (!QTest::qWaitForWindowExposed(dlg))
                qWarning("the dialog was not exposed");
            SelectPage(dlg, 1);
            SetText(dlg, kEdits[1], path);
            QTest::qWait(300);
            QString idle = shot;
            idle.replace(u".png"_s, u"-idle.png"_s);
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, idle});
            // The worker is held busy so the overlay stays up for the picture.
            wnd->ExecuteTask([&release] {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            Click(dlg, "but_import");
            QTest::qWait(450);
            framesSeen = dlg->LoadingFrame();
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, shot});
            release = true;
        });
        QCOMPARE(toasts, QStringList{Imported(200)});
        qInfo("loading frame at the picture: %d", framesSeen);
    }

    // A 100,000-line file: every usable line is imported and the window
    // matches the store afterwards.
    void aLargeFileIsImportedCompletely()
    {
        UiFixture fx;
        auto wnd = OpenMainWindow(fx.Start());
        constexpr int kGroups = 200;
        constexpr int kLinesPerGroup = 500;
        QByteArray text;
        text.reserve(kGroups * kLinesPerGroup * 30);
        int expected = 0;
        for (int g = 0; g < kGroups; ++g) {
            text += "group" + QByteArray::number(g) + '\n';
            ++expected;
            for (int l = 1; l < kLinesPerGroup; ++l) {
                // Mostly empty lines and servers without an account, which the store
                // refuses; one line in fifty is a complete server.
                if (l % 50 == 0) {
                    text += "srv" + QByteArray::number(g * kLinesPerGroup + l) + " 10.1.1.1 3389 adm pw\n";
                    ++expected;
                } else if (l % 2 == 0) {
                    text += "\n";
                } else {
                    text += "partial 10.1.1.1\n";
                }
            }
        }
        const QString path = WriteFile(fx.Folder(), u"big.txt"_s, text);
        const QStringList toasts =
            RunImportCommand(*wnd, [&](CImportDataDlg* dlg) { ImportTyped(dlg, 2, path); });
        QCOMPARE(toasts, QStringList{Imported(expected)});
        const QStringList shown = TreeLines(*wnd);
        QCOMPARE(shown.size(), 1 + expected);
        wnd.reset();
        fx.Stop();
        auto again = OpenMainWindow(fx.Start());
        QCOMPARE(TreeLines(*again), shown);
    }
};

QTEST_MAIN(ImportDialogTest)
#include "ImportDialogTest.moc"
