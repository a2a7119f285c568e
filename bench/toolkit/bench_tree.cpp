// Inserting 10,000 items (100 groups of 99 servers) into the main window's
// tree against a plain QTreeWidget, and creating the main window form.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// and compare the medians of the two tree benchmarks.
#include "resources/DeskloomResources.h"
#include "toolkit/SApplication.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/STreeCtrl.h"
#include "toolkit/SWindow.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTreeWidget>

using namespace toolkit;

namespace {

constexpr int kGroups = 100;
constexpr int kServersPerGroup = 99;

QStringList Names(const char* prefix, int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
    return names;
}

void PlainTree(benchmark::State& state)
{
    const QStringList groups = Names("分组", kGroups), servers = Names("服务器", kServersPerGroup);
    QPixmap pm(16, 16);
    pm.fill(Qt::gray);
    const QIcon groupIcon(pm), serverIcon(pm);
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<QTreeWidget>();
        tree->setHeaderHidden(true);
        tree->setUniformRowHeights(true);
        state.ResumeTiming();
        for (const QString& g : groups) {
            auto* group = new QTreeWidgetItem(QStringList{g});
            group->setIcon(0, groupIcon);
            tree->addTopLevelItem(group);
            for (const QString& s : servers) {
                auto* server = new QTreeWidgetItem(QStringList{s});
                server->setIcon(0, serverIcon);
                group->addChild(server);
            }
        }
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}

void ToolkitTree(benchmark::State& state)
{
    const QStringList groups = Names("分组", kGroups), servers = Names("服务器", kServersPerGroup);
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<SHostWnd>(QStringLiteral("LAYOUT:XML_MAINWND"));
        host->Create();
        auto* tree = host->FindChildByName2<STreeCtrl>(QStringLiteral("tree_server"));
        state.ResumeTiming();
        for (const QString& g : groups) {
            const HSTREEITEM group = tree->InsertItem(g, 0, 0);
            for (const QString& s : servers)
                tree->InsertItem(s, 2, 2, static_cast<LPARAM>(group), group);
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
}

void CreateMainForm(benchmark::State& state)
{
    for (auto _ : state) {
        SHostWnd host(QStringLiteral("LAYOUT:XML_MAINWND"));
        benchmark::DoNotOptimize(host.Create());
    }
}

} // namespace

BENCHMARK(PlainTree)->Unit(benchmark::kMillisecond);
BENCHMARK(ToolkitTree)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateMainForm)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    InitDeskloomResources();
    SApplication app;
    app.LoadInit();
    app.LoadSystemSkins();
    app.RegisterWindowClass<SChromeTabCtrl>(QStringLiteral("chromeTabCtrl"));
    app.RegisterWindowClass<SWindow>(QStringLiteral("shellnotifyicon"), QStringLiteral("window"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
