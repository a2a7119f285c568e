// Imports a generated 100,000-line mixed file (about 5 MB, Chinese names)
// through RunImport with a sink that only counts, and compares the median
// with gawk splitting the same file into fields in the same run.
#include "import/ImportRunner.h"
#include "import/ImportSink.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLines = 100000;
constexpr int kServersPerGroup = 49;

class CountingSink : public ImportSink
{
public:
    std::int64_t groups = 0;
    std::int64_t servers = 0;

    std::optional<tagGroupItem> FindGroup(QStringView) override { return std::nullopt; }
    std::optional<tagGroupItem> CreateGroup(QStringView name) override
    {
        tagGroupItem group;
        group.id = ++groups;
        group.name = name.toString();
        return group;
    }
    bool CreateServer(const tagServerItem&) override
    {
        ++servers;
        return true;
    }
};

QByteArray GenerateMixedFile()
{
    const QStringList regions = {u"华东"_s, u"华南"_s, u"华北"_s, u"西南"_s, u"东北"_s, u"西北"_s};
    const QStringList roles = {u"应用服务器"_s, u"数据库"_s, u"文件服务器"_s, u"跳板机"_s, u"测试机"_s};
    const QStringList accounts = {u"管理员"_s, u"administrator"_s, u"运维"_s, u"dev"_s};
    QString text;
    int group = 0;
    for (int line = 0; line < kLines; ++line) {
        if (line % (kServersPerGroup + 1) == 0) {
            ++group;
            text += regions[group % regions.size()] + u"第"_s + QString::number(group) + u"机房\n"_s;
            continue;
        }
        text += roles[line % roles.size()] + QString::number(line).rightJustified(6, u'0') + u" 10."_s +
                QString::number(line % 250) + u'.' + QString::number(line % 199) + u'.' +
                QString::number(line % 97);
        // Some lines carry only a name and an address.
        if (line % 7 != 0) {
            text += u" 3389 "_s + accounts[line % accounts.size()] + u" Pw"_s +
                    QString::number(line * 7919 % 100000);
        }
        text += u'\n';
    }
    return text.toUtf8();
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;

    Fixture()
    {
        path = dir.filePath(QStringLiteral("mixed.txt"));
        QFile file(path);
        const QByteArray bytes = GenerateMixedFile();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::fprintf(stderr, "input: %d lines, %lld bytes, UTF-8\n", kLines,
                     static_cast<long long>(bytes.size()));
    }
};

Fixture& Input()
{
    static Fixture fixture;
    return fixture;
}

void BM_RunImport(benchmark::State& state)
{
    const QString& path = Input().path;
    std::int64_t count = 0;
    for (auto _ : state) {
        CountingSink sink;
        count = RunImport(ImportMixed, path, tagGroupItem(), sink);
        benchmark::DoNotOptimize(count);
    }
    state.counters["created"] = static_cast<double>(count);
}

void BM_AwkFields(benchmark::State& state)
{
    const QString& path = Input().path;
    double fields = 0;
    for (auto _ : state) {
        QProcess awk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        awk.setProcessEnvironment(env);
        awk.start(QStringLiteral("gawk"), {QStringLiteral("{ n += NF } END { print n }"), path});
        if (!awk.waitForFinished(-1) || awk.exitCode() != 0) {
            state.SkipWithError("gawk failed");
            return;
        }
        fields = awk.readAllStandardOutput().trimmed().toDouble();
    }
    state.counters["fields"] = fields;
}

BENCHMARK(BM_RunImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(11);
BENCHMARK(BM_AwkFields)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(11);

// Remembers the median real time of each benchmark to print their ratio.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Input();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto import = reporter.medians.find("BM_RunImport");
    const auto awk = reporter.medians.find("BM_AwkFields");
    if (import != reporter.medians.end() && awk != reporter.medians.end() && awk->second > 0) {
        std::printf("median RunImport %.2f ms, gawk %.2f ms, ratio RunImport/gawk %.2f\n", import->second,
                    awk->second, import->second / awk->second);
    }
    benchmark::Shutdown();
    return 0;
}
