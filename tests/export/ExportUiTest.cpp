// The export commands through the menus of both trees: the password question
// before the file chooser, the file that the import reads back, the .rdp
// files, the left-out servers, a folder that cannot be written and names
// that are symbolic links.
#include "mainframe/UiFixture.h"

#include "common/ProgramTypes.h"
#include "exportdlg/CExportFlow.h"
#include "export/RdpFileWriter.h"
#include "export/TextExport.h"
#include "import/ImportRunner.h"
#include "import/ImportSink.h"
#include "import/ImportText.h"
#include "mainframe/CMainFrameWnd.h"
#include "mainframe/CTreeServerDlg.h"
#include "toolkit/SMenu.h"
#include "toolkit/SWindow.h"

#include "PlantedLink.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace toolkit;
using namespace Qt::StringLiterals;

namespace {

// Two groups with three servers, one of them with a space in its name. The
// window's first start adds "默认分组" after them.
void FillStore(CDbHelper& db)
{
    tagGroupItem web;
    web.name = u"生产环境"_s;
    web.id = db.InsertGroup(web);
    tagGroupItem test;
    test.name = u"测试"_s;
    test.id = db.InsertGroup(test);
    const struct
    {
        std::int64_t gid;
        QString name, ip;
        int port;
        QString account, password;
    } rows[] = {
        {web.id, u"网站服务器"_s, u"10.0.0.15"_s, 3390, u"管理员"_s, u"密码Pa$$1"_s},
        {web.id, u"数据 库"_s, u"10.0.0.16"_s, 3389, u"sa"_s, u"密码Pa$$2"_s},
        {test.id, u"测试机"_s, u"test.example"_s, 13389, u"tester"_s, u"密码Pa$$3"_s},
    };
    for (const auto& row : rows) {
        tagServerItem server;
        server.gid = row.gid;
        server.name = row.name;
        server.ip = row.ip;
        server.port = row.port;
        server.account = row.account;
        server.password = row.password;
        server.width = 1920;
        server.height = 1080;
        server.config = ServerConfig::kScaleProportional | ServerConfig::kRedirectDrives;
        db.InsertServer(server);
    }
}

// The main window in compact mode, the server list shown.
struct Opened
{
    std::unique_ptr<CMainFrameWnd> wnd;
    CTreeServerDlg* list = nullptr;
};

Opened Open(UiFixture& fx, bool withList)
{
    fx.Settings(withList ? "[syset]\nismax=0\nmode=1\n[sysexit]\nisask=0\ntype=0\n" : "[syset]\nismax=0\n");
    CApp& app = fx.Start();
    FillStore(*app.Database());
    Opened o;
    o.wnd = std::make_unique<CMainFrameWnd>(app.MainFrameParts());
    if (!o.wnd->Create())
        return {};
    o.wnd->resize(1000, 700);
    o.wnd->show();
    for (QWidget* child : o.wnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* list = dynamic_cast<CTreeServerDlg*>(child))
            o.list = list;
    }
    if (o.list && withList)
        o.wnd->ShowServerList();
    return o;
}

template <typename Table> HTreeItem ItemNamed(const Table& table, const QString& name)
{
    for (const auto& [item, record] : table) {
        if (record.name == name)
            return item;
    }
    return 0;
}

// Stands in for the file dialog: notes each request in the shared log and
// answers with the next path (none: cancelled).
struct FakeChooser
{
    QStringList* log;
    QStringList answers;
    QList<ExportFileRequest> requests;
    QList<QWidget*> parents;

    ExportFileChooser Get()
    {
        return [this](QWidget* parent, const ExportFileRequest& request) {
            *log << (request.folder ? u"folder"_s : u"file"_s);
            requests << request;
            parents << parent;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
};

// Answers the next message box with `code`, noting `what` and its buttons.
void AnswerBox(QStringList* log, const QString& what, int code, QStringList* buttons = nullptr,
               QWidget** parent = nullptr)
{
    SModalAnswers::Push([=](SHostWnd* box) {
        *log << what;
        if (buttons) {
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                if (b->isVisibleTo(box) && !b->text().isEmpty())
                    *buttons << b->text();
            }
        }
        if (parent)
            *parent = box->parentWidget();
        return code;
    });
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t ModeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The groups and server lines an import of the file creates.
QStringList Imported(const QString& path)
{
    struct Collect : ImportSink
    {
        QStringList lines;
        std::optional<tagGroupItem> FindGroup(QStringView) override { return std::nullopt; }
        std::optional<tagGroupItem> CreateGroup(QStringView name) override
        {
            lines << name.toString();
            tagGroupItem group;
            group.id = lines.size();
            group.name = name.toString();
            return group;
        }
        bool CreateServer(const tagServerItem& s) override
        {
            lines << QStringList{s.name, s.ip, QString::number(s.port), s.account, s.password}.join(u'|');
            return true;
        }
    } sink;
    // A password the export left out comes back as the one typed at the import.
    RunImportText(ImportMixed, ReadImportText(path), {}, sink, u"（重新填写）"_s);
    return sink.lines;
}

// Drops root's right to write anywhere for as long as it lives, so that a
// folder without write permission refuses root's test run too.
class OrdinaryUser
{
public:
    OrdinaryUser() : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot)
            m_ok = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~OrdinaryUser()
    {
        if (m_wasRoot) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_wasRoot;
    bool m_ok = true;
};

} // namespace

class ExportUiTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ClearToasts(); }
    void cleanup()
    {
        ClearToasts();
        SModalAnswers::Clear();
    }

    void menusOfferTheExportCommands()
    {
        UiFixture fx;
        Opened o = Open(fx, false);
        QVERIFY(o.wnd);
        QCOMPARE(CMainFrameDriver::MakeAddGroupMenu()->ItemIds(), (QList<int>{12, 21, 0, 25, 26, 0, 15, 16}));
        QCOMPARE(CMainFrameDriver::MakeGroupMenu()->ItemIds(),
                 (QList<int>{21, 0, 12, 13, 14, 27, 0, 15, 16}));
        const HTreeItem web = ItemNamed(o.wnd->Servers(), u"网站服务器"_s);
        const std::unique_ptr<SMenu> server = o.wnd->MakeServerMenu(web);
        QCOMPARE(server->ItemIds().mid(0, 7), (QList<int>{22, 0, 21, 23, 24, 28, 0}));
        QCOMPARE(server->GetMenuString(cmd::kExportRdp, MF_BYCOMMAND), u"导出RDP文件..."_s);
        QCOMPARE(CMainFrameDriver::MakeAddGroupMenu()->GetMenuString(cmd::kExportAll, MF_BYCOMMAND),
                 u"导出数据..."_s);
        QCOMPARE(CMainFrameDriver::MakeGroupMenu()->GetMenuString(cmd::kExportGroup, MF_BYCOMMAND),
                 u"导出分组..."_s);
    }

    // The whole tree with passwords: the question comes first, the file is
    // owner-only and reads back as the tree, the server with a space is
    // listed and goes to an .rdp file instead.
    void exportAllAsksThenWritesWhatTheImportReadsBack()
    {
        UiFixture fx;
        Opened o = Open(fx, false);
        QVERIFY(o.wnd);
        QTemporaryDir out;
        QStringList log;
        FakeChooser chooser{&log, {out.filePath(u"全部.txt"_s), out.filePath(u"rdp"_s)}, {}, {}};
        QVERIFY(QDir().mkdir(out.filePath(u"rdp"_s)));
        o.wnd->SetExportFileChooser(chooser.Get());
        QStringList buttons;
        SModalAnswers::Push(cmd::kExportAll);
        AnswerBox(&log, u"question"_s, IDYES, &buttons);
        QStringList toastsUnderTheList;
        QString listed;
        SModalAnswers::Push([&](SHostWnd* box) {
            log << u"left out"_s;
            toastsUnderTheList = VisibleToasts();
            if (SElement* text = box->FindChildByName(u"msgtext"_s))
                listed = text->GetWindowText();
            return int(IDYES);
        });
        o.wnd->OnTreeContextMenu(0);

        QCOMPARE(log, (QStringList{u"question"_s, u"file"_s, u"left out"_s, u"folder"_s}));
        QCOMPARE(buttons, (QStringList{u"包含密码"_s, u"不含密码"_s, u"取消"_s}));
        QCOMPARE(chooser.requests.at(0).suggestedName, u"服务器列表.txt"_s);
        QCOMPARE(chooser.parents.at(0), static_cast<QWidget*>(o.wnd.get()));
        const QString path = out.filePath(u"全部.txt"_s);
        QCOMPARE(ModeOf(path), mode_t(0600));
        QCOMPARE(DetectTextEncoding(path), EncodingUtf8Bom);
        QCOMPARE(Imported(path), (QStringList{
                                     u"生产环境"_s,
                                     u"网站服务器|10.0.0.15|3390|管理员|密码Pa$$1"_s,
                                     u"测试"_s,
                                     u"测试机|test.example|13389|tester|密码Pa$$3"_s,
                                     u"默认分组"_s,
                                 }));
        const QString rdp = out.filePath(u"rdp/数据 库.rdp"_s);
        const auto db = o.wnd->Servers().at(ItemNamed(o.wnd->Servers(), u"数据 库"_s));
        QCOMPARE(Read(rdp), RdpFileBytes(db));
        QVERIFY2(listed.contains(u"分组“生产环境” / “数据 库”：名称含有空格"_s), qPrintable(listed));
        QCOMPARE(toastsUnderTheList, QStringList{u"成功导出( 5 )条数据！"_s});
        QVERIFY(VisibleToasts().contains(u"成功导出( 1 )个RDP文件（文件中不含密码）！"_s));
    }

    void groupExportLeavingPasswordsOutOrCancelled_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("written");
        QTest::newRow("passwords left out") << int(IDNO) << true << true;
        QTest::newRow("cancelled at the question") << int(IDCANCEL) << false << false;
        QTest::newRow("cancelled at the file chooser") << int(IDNO) << true << false;
    }
    void groupExportLeavingPasswordsOutOrCancelled()
    {
        QFETCH(int, answer);
        QFETCH(bool, chosen);
        QFETCH(bool, written);
        UiFixture fx;
        Opened o = Open(fx, false);
        QVERIFY(o.wnd);
        QTemporaryDir out;
        const QString path = out.filePath(u"分组.txt"_s);
        QStringList log;
        FakeChooser chooser{&log, {written ? path : QString()}, {}, {}};
        o.wnd->SetExportFileChooser(chooser.Get());
        SModalAnswers::Push(cmd::kExportGroup);
        AnswerBox(&log, u"question"_s, answer);
        o.wnd->OnTreeContextMenu(ItemNamed(o.wnd->Groups(), u"测试"_s));

        QCOMPARE(log.size(), chosen ? 2 : 1);
        QCOMPARE(QFile::exists(path), written);
        if (!written) {
            QVERIFY(VisibleToasts().isEmpty());
            return;
        }
        QCOMPARE(chooser.requests.at(0).suggestedName, u"测试.txt"_s);
        QCOMPARE(Imported(path),
                 (QStringList{u"测试"_s, u"测试机|test.example|13389|tester|（重新填写）"_s}));
        QVERIFY(!Read(path).contains(u"密码Pa$$3"_s.toUtf8()));
        QCOMPARE(ModeOf(path), mode_t(0600));
        QCOMPARE(VisibleToasts(), QStringList{u"成功导出( 2 )条数据！"_s});
    }

    // The server list runs the same commands on its own targets; its
    // questions and choosers belong to it.
    void serverListExportsThroughTheSameCommands()
    {
        UiFixture fx;
        Opened o = Open(fx, true);
        QVERIFY(o.wnd && o.list);
        QTRY_VERIFY(o.list->isVisible());
        QTemporaryDir out;
        QStringList log;
        FakeChooser chooser{&log, {out.filePath(u"web.rdp"_s), out.filePath(u"g.txt"_s)}, {}, {}};
        o.wnd->SetExportFileChooser(chooser.Get());

        SModalAnswers::Push(cmd::kExportRdp);
        o.list->OnTreeContextMenu(ItemNamed(o.list->Servers(), u"网站服务器"_s));
        QCOMPARE(chooser.requests.at(0).suggestedName, u"网站服务器.rdp"_s);
        QCOMPARE(chooser.parents.at(0), static_cast<QWidget*>(o.list));
        const auto web = o.wnd->Servers().at(ItemNamed(o.wnd->Servers(), u"网站服务器"_s));
        QCOMPARE(Read(out.filePath(u"web.rdp"_s)), RdpFileBytes(web));
        QCOMPARE(ModeOf(out.filePath(u"web.rdp"_s)), mode_t(0600));
        QCOMPARE(VisibleToasts(), QStringList{u"导出RDP文件成功（文件中不含密码）！"_s});

        QWidget* questionParent = nullptr;
        SModalAnswers::Push(cmd::kExportGroup);
        AnswerBox(&log, u"question"_s, IDYES, nullptr, &questionParent);
        AnswerBox(&log, u"left out"_s, IDCANCEL);
        o.list->OnTreeContextMenu(ItemNamed(o.list->Groups(), u"生产环境"_s));
        QCOMPARE(questionParent, static_cast<QWidget*>(o.list));
        QCOMPARE(log, (QStringList{u"file"_s, u"question"_s, u"file"_s, u"left out"_s}));
        QCOMPARE(chooser.requests.at(1).startFolder, out.path());
        QCOMPARE(Imported(out.filePath(u"g.txt"_s)),
                 (QStringList{u"生产环境"_s, u"网站服务器|10.0.0.15|3390|管理员|密码Pa$$1"_s}));
        QVERIFY(o.list->GetRoot()->isEnabled());
    }

    // The file dialog behind the seam: a save dialog in the start folder with
    // the suggested name, or a folder chooser.
    void fileDialogChoosesWhereToSave_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void fileDialogChoosesWhereToSave()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        ExportFileRequest request;
        request.folder = folder;
        request.caption = u"导出数据"_s;
        request.startFolder = dir.path();
        if (!folder) {
            request.suggestedName = u"服务器列表.txt"_s;
            request.filter = u"*.txt (*.txt)"_s;
        }
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
        QString title;
        auto* poll = new QTimer;
        connect(poll, &QTimer::timeout, [&, poll] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd)
                return;
            poll->stop();
            poll->deleteLater();
            mode = fd->acceptMode();
            fileMode = fd->fileMode();
            title = fd->windowTitle();
            static_cast<QDialog*>(fd)->accept(); // QFileDialog hides its override
        });
        poll->start(5);
        const QString chosen = ChooseExportFile(nullptr, request);
        QCOMPARE(title, u"导出数据"_s);
        if (folder) {
            QCOMPARE(fileMode, QFileDialog::Directory);
            QCOMPARE(QDir(chosen).canonicalPath(), QDir(dir.path()).canonicalPath());
        } else {
            QCOMPARE(mode, QFileDialog::AcceptSave);
            QCOMPARE(QFileInfo(chosen).fileName(), u"服务器列表.txt"_s);
            QCOMPARE(QFileInfo(chosen).absoluteDir().canonicalPath(), QDir(dir.path()).canonicalPath());
        }
    }

    void unwritableFolderShowsTheFailureAndKeepsTheFile()
    {
        UiFixture fx;
        Opened o = Open(fx, false);
        QVERIFY(o.wnd);
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString folder = base.filePath(u"只读"_s);
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + u"/导出.txt"_s;
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier export");
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QStringList log;
        FakeChooser chooser{&log, {path}, {}, {}};
        o.wnd->SetExportFileChooser(chooser.Get());
        SModalAnswers::Push(cmd::kExportAll);
        AnswerBox(&log, u"question"_s, IDNO);
        {
            OrdinaryUser user;
            QVERIFY(user.Ok());
            o.wnd->OnTreeContextMenu(0);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(log, (QStringList{u"question"_s, u"file"_s}));
        QCOMPARE(Read(path), QByteArray("earlier export"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        const QStringList toasts = VisibleToasts();
        QCOMPARE(toasts.size(), 1);
        QVERIFY2(toasts.first().startsWith(u"导出失败："_s), qPrintable(toasts.first()));
        QVERIFY(toasts.first().contains(path));
    }

    // Names another user planted in a shared (sticky) folder: the text
    // export does not replace the file a link points to, the one-server
    // export does not create the file a dangling link names, and the .rdp
    // files of the left-out servers step past a dangling link's name.
    void symbolicLinksAreNeverWrittenThrough()
    {
        UiFixture fx;
        Opened o = Open(fx, false);
        QVERIFY(o.wnd);
        QTemporaryDir home;
        QTemporaryDir shared;
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString notes = home.filePath(u"notes.txt"_s);
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("my own notes");
        }
        const QString evil = home.filePath(u"autostart/evil.desktop"_s);
        QVERIFY(QDir().mkdir(home.filePath(u"autostart"_s)));
        const QString list = shared.filePath(u"servers.txt"_s);
        const QString web = shared.filePath(u"web01.rdp"_s);
        const QString folder = shared.filePath(u"rdp"_s);
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        const QString planted = folder + u"/数据 库.rdp"_s;
        QVERIFY(PlantLink(notes, list));
        QVERIFY(PlantLink(evil, web));
        QVERIFY(PlantLink(evil, planted));
        QStringList log;
        FakeChooser chooser{&log, {list, web, shared.filePath(u"all.txt"_s), folder}, {}, {}};
        o.wnd->SetExportFileChooser(chooser.Get());
        const QString refused =
            u"导出失败：该名称是一个符号链接，为安全起见不通过它写入文件，请换一个文件名！\n"_s;

        SModalAnswers::Push(cmd::kExportAll);
        AnswerBox(&log, u"question"_s, IDYES);
        AnswerBox(&log, u"left out"_s, IDCANCEL); // comes only when the file was written
        o.wnd->OnTreeContextMenu(0);
        SModalAnswers::Clear();
        QCOMPARE(log, (QStringList{u"question"_s, u"file"_s}));
        QCOMPARE(Read(notes), QByteArray("my own notes"));
        QCOMPARE(VisibleToasts(), QStringList{refused + list});
        ClearToasts();

        SModalAnswers::Push(cmd::kExportRdp);
        o.wnd->OnTreeContextMenu(ItemNamed(o.wnd->Servers(), u"网站服务器"_s));
        QVERIFY(!QFile::exists(evil));
        QCOMPARE(VisibleToasts(), QStringList{refused + web});
        ClearToasts();

        SModalAnswers::Push(cmd::kExportAll);
        AnswerBox(&log, u"question"_s, IDNO);
        AnswerBox(&log, u"left out"_s, IDYES);
        o.wnd->OnTreeContextMenu(0);
        QVERIFY(!QFile::exists(evil));
        const auto db = o.wnd->Servers().at(ItemNamed(o.wnd->Servers(), u"数据 库"_s));
        QCOMPARE(Read(folder + u"/数据 库 (2).rdp"_s), RdpFileBytes(db));
        QVERIFY(QFileInfo(planted).isSymLink());
        QVERIFY(VisibleToasts().contains(u"成功导出( 1 )个RDP文件（文件中不含密码）！"_s));
    }
};

QTEST_MAIN(ExportUiTest)
#include "ExportUiTest.moc"
