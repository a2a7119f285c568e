// One keystroke in the server tree's search field to a repainted tree, with
// 10,000 servers in 100 groups, beside a plain QSortFilterProxyModel over the
// same rows (QStandardItemModel + QTreeView). Both get the same keystrokes in
// turn; the figures are medians in milliseconds.
//   QT_QPA_PLATFORM=offscreen bench_tree_search [rounds]
#include "bench/BenchStats.h"
#include "mainframe/CTreeSearch.h"
#include "toolkit/SEdit.h"
#include "toolkit/STreeCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using bench::Median;

// 100 groups of 100 give the 10,000 servers.
constexpr int kGroups = 100;
constexpr int kServersPerGroup = 100;

struct Row
{
    QString name;
    QString ip;
};

// The group kinds repeat every five groups, with the number appended so that every name is
// distinct: g = 7 takes kinds[2] followed by "7".
QString GroupName(int g)
{
    static const char* const kinds[] = {"生产环境", "测试环境", "开发", "Office", "数据中心"};
    return QString::fromUtf8(kinds[g % 5]) + QString::number(g);
}

Row ServerRow(int g, int s)
{
    static const char* const kinds[] = {"web-", "数据库", "缓存 redis-", "网关", "app-"};
    // n is unique over the whole tree because s stays below kServersPerGroup; g = 3, s = 42 gives
    // n = 342, kinds[2] followed by "342", and the address 10.0.3.42.
    const int n = g * kServersPerGroup + s;
    return {QString::fromUtf8(kinds[n % 5]) + QString::number(n),
            QStringLiteral("10.%1.%2.%3").arg(g / 10).arg(g % 10).arg(s)};
}

// One keystroke: a character, or Backspace when ch is 0.
void Press(QWidget* field, char ch)
{
    // Qt's key codes for letters are the upper-case code points, while the event text carries the
    // character as typed; Backspace carries empty text.
    const int key = ch ? int(QChar(ch).toUpper().unicode()) : int(Qt::Key_Backspace);
    const QString text = ch ? QString(QChar(ch)) : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

} // namespace

int main(int argc, char** argv)
{
    // The caller's platform is kept when given, otherwise offscreen; it must be set before
    // QApplication is constructed to take effect.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    // Ours: the toolkit's tree and edit with the search between them.
    QWidget oursWnd;
    auto* oursLayout = new QVBoxLayout(&oursWnd);
    auto* field = new toolkit::SEdit;
    auto* tree = new toolkit::STreeCtrl;
    oursLayout->addWidget(field);
    oursLayout->addWidget(tree);
    // Maps each server item to its address; group items are never in the map, so the lambda below
    // gives them an empty string.
    std::map<HTreeItem, QString> addresses;
    QElapsedTimer clock;
    auto* search = new CTreeSearch(
        field, tree,
        [&](HTreeItem item) {
            auto it = addresses.find(item);
            return it != addresses.end() ? it->second : QString();
        },
        {}, tree);
    clock.start();
    for (int g = 0; g < kGroups; ++g) {
        const HTreeItem group = tree->InsertItem(GroupName(g), 0, 0, g);
        for (int s = 0; s < kServersPerGroup; ++s) {
            const Row row = ServerRow(g, s);
            addresses[tree->InsertItem(row.name, 2, 2, static_cast<LPARAM>(group), group)] = row.ip;
        }
        // Groups start collapsed, as the plain view's rows do until its filter text is non-empty.
        tree->Expand(group, toolkit::TVE_COLLAPSE);
    }
    const double loadOursMs = clock.nsecsElapsed() / 1e6;

    // Plain: the same rows in a standard model behind a recursive proxy.
    QWidget plainWnd;
    auto* plainLayout = new QVBoxLayout(&plainWnd);
    auto* plainField = new QLineEdit;
    auto* view = new QTreeView;
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    clock.restart();
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new QStandardItem(GroupName(g));
        for (int s = 0; s < kServersPerGroup; ++s) {
            const Row row = ServerRow(g, s);
            auto* server = new QStandardItem(row.name);
            // The address goes into Qt::UserRole, while the proxy filters on its default display
            // role, so on the plain side the address keystrokes match nothing.
            server->setData(row.ip, Qt::UserRole);
            group->appendRow(server);
        }
        model.appendRow(group);
    }
    // The model is filled before the proxy is attached, so this figure covers building the model
    // alone.
    const double loadPlainMs = clock.nsecsElapsed() / 1e6;
    proxy.setSourceModel(&model);
    // With recursive filtering a group stays visible when any of its servers matches.
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view->setModel(&proxy);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(true);
    QObject::connect(plainField, &QLineEdit::textChanged, &proxy, [&](const QString& text) {
        proxy.setFilterFixedString(text);
        // Expanding only for non-empty text leaves the expansion as it was once the field is
        // cleared.
        if (!text.isEmpty())
            view->expandAll();
    });
    plainLayout->addWidget(plainField);
    plainLayout->addWidget(view);

    // Both windows are shown at the same size and the events are processed, so the first layout
    // and paint fall outside the timed keystrokes.
    for (QWidget* w : {&oursWnd, &plainWnd}) {
        w->resize(260, 800);
        w->show();
    }
    QApplication::processEvents();

    // Typing and erasing: names, pinyin initials, an address, a miss.
    const char* const words[] = {"web-12", "sc", "shujuku", "10.4.2", "redis-99", "zzz"};
    // Each word is typed and then erased with as many Backspaces, so the field is empty between
    // words: 32 characters give 64 keystrokes a round, or 320 per side with 5 rounds.
    std::vector<char> keys;
    for (const char* word : words) {
        for (const char* c = word; *c; ++c)
            keys.push_back(*c);
        for (const char* c = word; *c; ++c)
            keys.push_back(0);
    }
    std::vector<double> ours;
    std::vector<double> oursFilter;
    std::vector<double> plain;
    for (int r = 0; r < rounds; ++r) {
        for (char key : keys) {
            clock.restart();
            Press(field, key);
            // Taken after the key event but before the paint, so it times the filtering alone.
            oursFilter.push_back(clock.nsecsElapsed() / 1e6);
            // repaint() paints at once rather than scheduling an update, so the elapsed time
            // includes the paint.
            tree->viewport()->repaint();
            ours.push_back(clock.nsecsElapsed() / 1e6);

            clock.restart();
            Press(plainField, key);
            view->viewport()->repaint();
            plain.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    // Every word is fully erased, so anything left in the field or a search still filtering means
    // the keystrokes did not arrive as sent, and the figures are not reported.
    if (search->IsFiltering() || !field->text().isEmpty()) {
        std::fprintf(stderr, "the search field did not come back empty\n");
        return 1;
    }
    const double mOurs = Median(ours);
    const double mPlain = Median(plain);
    std::printf("servers %d in %d groups, %zu keystrokes each\n", kGroups * kServersPerGroup, kGroups,
                ours.size());
    std::printf("load: tree search %.1f ms, standard model %.1f ms\n", loadOursMs, loadPlainMs);
    std::printf("keystroke to repainted tree, median: tree search %.2f ms (max %.2f), "
                "QSortFilterProxyModel %.2f ms (max %.2f)\n",
                mOurs, *std::max_element(ours.begin(), ours.end()), mPlain,
                *std::max_element(plain.begin(), plain.end()));
    std::printf("of which the filter before the paint, median: %.2f ms\n", Median(oursFilter));
    // Below 1 the tree search is faster than the proxy.
    std::printf("ratio tree search / proxy: %.2f\n", mOurs / mPlain);
    return 0;
}
