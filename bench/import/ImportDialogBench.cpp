// Imports 10,000 server lines through the import dialog into a fresh data
// folder (store plus main-window tree, the job on the worker, every item
// handed to the UI thread), next to the two halves of that work done alone
// on one thread: the same servers stored straight into the store, and the
// same records added straight to the main window's tree. The three run in
// interleaved rounds (their order turns each round) and the medians are
// printed, with the share of the loading animation's expected timer ticks
// that arrived during the import. One round of each runs first and is not
// counted: the first window of a process loads its forms and the tree
// search's pinyin tables.
//
//   bench_import_dialog [rounds]
#include "bench/BenchStats.h"
#include "mainframe/UiFixture.h"

#include "common/ProgramTypes.h"
#include "importdlg/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "toolkit/STabCtrl.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace toolkit;
using namespace Qt::StringLiterals;

namespace {

using bench::LoadAverage;
using bench::Median;

constexpr int kServers = 10000;

struct Round
{
    double totalMs = 0;
    double importMs = 0; // from the overlay shown to the job's end
    int ticks = 0;
    int count = 0;
};

QByteArray ServerLines()
{
    QByteArray text;
    for (int i = 0; i < kServers; ++i)
        text += "服务器" + QByteArray::number(i) + " 10." + QByteArray::number(i / 65536) + '.' +
                QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + " 3389 管理员 密码" +
                QByteArray::number(i) + '\n';
    return text;
}

// The record a line of ServerLines() gives.
tagServerItem ServerOfLine(int i)
{
    tagServerItem s;
    s.name = u"服务器"_s + QString::number(i);
    s.ip = u"10.%1.%2.%3"_s.arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
    s.port = 3389;
    s.account = u"管理员"_s;
    s.password = u"密码"_s + QString::number(i);
    s.width = s.height = -1;
    s.config = 0x60;
    return s;
}

Round ImportThroughDialog(const QByteArray& text)
{
    UiFixture fx;
    CApp& app = fx.Start();
    CMainFrameWnd wnd(app.MainFrameParts());
    wnd.Create();
    app.InstallImportDialog(wnd);
    wnd.show();
    const QString path = fx.Folder() + u"/servers.txt"_s;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();

    Round round;
    QElapsedTimer total, import;
    SModalAnswers::Push([&](SHostWnd* dlg) {
        dlg->SetMessageHandler([&](UINT msg, WPARAM w, LPARAM l, LRESULT&) {
            if (msg == WM_TIMER && w == CImportDataDlg::IDT_IMPORT_LOADING)
                ++round.ticks;
            else if (msg == msg::UM_IMPORT_STATE && l == CImportDataDlg::kStateStarting)
                import.start();
            else if (msg == msg::UM_IMPORT_STATE && l == CImportDataDlg::kStateEnded)
                round.importMs = import.nsecsElapsed() / 1e6;
            return false;
        });
        dlg->FindChildByName2<STabCtrl>(u"tab_import"_s)->SetCurSel(1);
        SetText(dlg, "edit_import_server", path);
        Click(dlg, "but_import");
        return -1;
    });
    total.start();
    wnd.OnCommandNotify(cmd::kImport);
    round.totalMs = total.nsecsElapsed() / 1e6;
    round.count = static_cast<int>(wnd.Servers().size());
    return round;
}

double StoreOnly()
{
    UiFixture fx;
    CApp& app = fx.Start();
    CDbHelper& db = *app.Database();
    tagGroupItem group;
    group.name = u"g"_s;
    group.id = db.InsertGroup(group);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kServers; ++i) {
        tagServerItem s = ServerOfLine(i);
        s.gid = group.id;
        if (db.InsertServer(s) == 0)
            return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// The records the import would hand over, added on the UI thread directly.
double TreeOnly()
{
    UiFixture fx;
    CApp& app = fx.Start();
    CMainFrameWnd wnd(app.MainFrameParts());
    wnd.Create();
    wnd.show();
    if (wnd.Groups().empty())
        return -1;
    const tagGroupItem& group = wnd.Groups().begin()->second;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kServers; ++i) {
        tagServerItem s = ServerOfLine(i);
        s.id = i + 1;
        s.gid = group.id;
        s.groupTreeItem = group.treeItem;
        s.groupListItem = group.listItem;
        if (wnd.AddServerToTree(s) == 0)
            return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QByteArray text = ServerLines();
    std::printf("load average before: %s\n", LoadAverage().c_str());
    std::vector<double> totals, imports, tickShares, storeOnly, treeOnly;
    ImportThroughDialog(text);
    StoreOnly();
    TreeOnly();
    for (int r = 0; r < rounds; ++r) {
        Round round;
        double store = 0, tree = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0:
                round = ImportThroughDialog(text);
                break;
            case 1:
                store = StoreOnly();
                break;
            default:
                tree = TreeOnly();
                break;
            }
        }
        if (round.count != kServers || store < 0 || tree < 0) {
            std::fprintf(stderr, "round %d failed: imported %d of %d servers\n", r, round.count, kServers);
            return 1;
        }
        const double expectedTicks = std::floor(round.importMs / CImportDataDlg::kLoadingIntervalMs);
        totals.push_back(round.totalMs);
        imports.push_back(round.importMs);
        tickShares.push_back(expectedTicks >= 1 ? 100.0 * round.ticks / expectedTicks : 100.0);
        storeOnly.push_back(store);
        treeOnly.push_back(tree);
        std::printf("round %d: dialog %.0f ms (import %.0f ms, ticks %d of %.0f), store alone %.0f ms, "
                    "tree alone %.0f ms\n",
                    r, round.totalMs, round.importMs, round.ticks, expectedTicks, store, tree);
    }
    const double total = Median(totals);
    std::printf("median over %d interleaved rounds, %d servers:\n", rounds, kServers);
    std::printf("  through the dialog  %.0f ms (%.1f us per item; import alone %.0f ms)\n", total,
                total * 1000.0 / kServers, Median(imports));
    std::printf("  store alone         %.0f ms (dialog/store %.2f)\n", Median(storeOnly),
                total / Median(storeOnly));
    std::printf("  tree alone          %.0f ms\n", Median(treeOnly));
    std::printf("  animation ticks     %.0f%% of expected\n", Median(tickShares));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
