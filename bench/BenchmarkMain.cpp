#include "BenchmarkMain.h"

#include "ProcessMemory.h"
#include "support/TemporaryHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace kelvara {

namespace {

// The figure the others of a work are divided by: bare SQLite, or the
// layer's own figure at a size where it should cost the same.
bool isBaseline(const std::string &variant)
{
    return variant.rfind("bare", 0) == 0 || variant.rfind("baseline", 0) == 0;
}

} // namespace

// Colours only on a terminal.
RatioReporter::RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // One figure per benchmark: the single run, or the median of the
        // repetitions (--benchmark_repetitions) on a busy machine.
        const bool figure = run.repetitions > 1
            ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
            : run.run_type == Run::RT_Iteration;
        if (!figure || run.error_occurred)
            continue;
        const std::string &name = run.run_name.function_name;
        const size_t slash = name.find('/');
        if (slash == std::string::npos)
            continue;
        const double milliseconds = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond)
            / benchmark::GetTimeUnitMultiplier(run.time_unit);
        m_figures[name.substr(0, slash)].push_back({name.substr(slash + 1), milliseconds});
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    std::printf("\n%-18s %-24s %12s %12s %8s\n", "work", "variant", "layer ms", "bare ms", "ratio");
    for (const auto &[work, figures] : m_figures) {
        double bare = 0;
        for (const auto &[variant, ms] : figures) {
            if (isBaseline(variant))
                bare = ms;
        }
        for (const auto &[variant, ms] : figures) {
            if (isBaseline(variant))
                continue;
            std::printf("%-18s %-24s %12.2f %12.2f %8.2f\n", work.c_str(), variant.c_str(), ms, bare,
                        bare > 0 ? ms / bare : 0.0);
        }
    }
    std::fflush(stdout);
}

int benchmarkCount(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

int runBenchmarks(int argc, char **argv, const std::function<void()> &registerBenchmarks,
                  const std::function<void()> &tearDown)
{
    residentAtStartKB(); // the baseline of the memory figures
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    pointFoldersAt(root.path());
    ::setenv("LC_ALL", "C.UTF-8", 1);
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("kelvara"));
    app.setApplicationName(QStringLiteral("kelvara-bench"));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tearDown();
    benchmark::Shutdown();
    return 0;
}

} // namespace kelvara
