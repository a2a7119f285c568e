// Imports 10,000 server lines through the import dialog into a fresh data
// folder each round (store plus main-window tree, the job on the worker,
// every item handed to the UI thread) and reports, as medians over the
// rounds: total time, time per item, and the share of the loading
// animation's expected timer ticks that arrived. In the same run, the same
// servers stored directly on one thread give the cost of the store alone.
#include "mainframe/UiFixture.h"

#include "common/ProgramTypes.h"
#include "import/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "toolkit/STabCtrl.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace toolkit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kServers = 10000;
constexpr int kRounds = 5;

struct Round
{
    double totalMs = 0;
    double importMs = 0; // from the overlay shown to the job's end
    int ticks = 0;
    int count = 0;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray ServerLines()
{
    QByteArray text;
    for (int i = 0; i < kServers; ++i)
        text += "服务器" + QByteArray::number(i) + " 10." + QByteArray::number(i / 65536) + '.' +
                QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + " 3389 管理员 密码" +
                QByteArray::number(i) + '\n';
    return text;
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
        tagServerItem s;
        s.gid = group.id;
        s.name = u"服务器"_s + QString::number(i);
        s.ip = u"10.0.0.1"_s;
        s.port = 3389;
        s.account = u"管理员"_s;
        s.password = u"密码"_s + QString::number(i);
        s.width = s.height = -1;
        s.config = 0x60;
        db.InsertServer(s);
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QByteArray text = ServerLines();
    std::vector<double> totals, perItem, tickShares, storeOnly;
    for (int r = 0; r < kRounds; ++r) {
        const Round round = ImportThroughDialog(text);
        if (round.count != kServers) {
            std::fprintf(stderr, "round %d imported %d of %d servers\n", r, round.count, kServers);
            return 1;
        }
        const double expectedTicks = round.importMs / CImportDataDlg::kLoadingIntervalMs;
        totals.push_back(round.totalMs);
        perItem.push_back(round.totalMs * 1000.0 / kServers);
        tickShares.push_back(expectedTicks >= 1 ? 100.0 * round.ticks / std::floor(expectedTicks) : 100.0);
        storeOnly.push_back(StoreOnly());
        std::printf(
            "round %d: total %.0f ms, import %.0f ms, ticks %d of %.0f expected, store alone %.0f ms\n", r,
            round.totalMs, round.importMs, round.ticks, std::floor(expectedTicks), storeOnly.back());
    }
    const double total = Median(totals);
    const double store = Median(storeOnly);
    std::printf("median over %d rounds, %d servers through the dialog:\n", kRounds, kServers);
    std::printf("  total            %.0f ms\n", total);
    std::printf("  per item         %.1f us\n", Median(perItem));
    std::printf("  animation ticks  %.0f%% of expected\n", Median(tickShares));
    std::printf("  store alone      %.0f ms (dialog/store ratio %.2f)\n", store, total / store);
    return 0;
}
