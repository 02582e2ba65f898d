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
        const double toMilliseconds = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond)
            / benchmark::GetTimeUnitMultiplier(run.time_unit);
        m_figures[name.substr(0, slash)].push_back(
            {name.substr(slash + 1), run.GetAdjustedRealTime() * toMilliseconds, run.GetAdjustedCPUTime() * toMilliseconds, run.report_label});
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    // The CPU ratio beside the real one: on a machine busy with other work
    // the real times grow with the wait for a core, the CPU times do not.
    std::printf("\n%-22s %-24s %12s %12s %8s %10s\n", "work", "variant", "layer ms", "bare ms", "ratio", "cpu ratio");
    for (const auto &[work, figures] : m_figures) {
        const Figure *bare = nullptr;
        for (const Figure &figure : figures) {
            if (isBaseline(figure.variant))
                bare = &figure;
        }
        for (const Figure &figure : figures) {
            if (isBaseline(figure.variant))
                continue;
            const auto ratio = [](double layer, double baseline) { return baseline > 0 ? layer / baseline : 0.0; };
            std::printf("%-22s %-24s %12.2f %12.2f %8.2f %10.2f  %s\n", work.c_str(), figure.variant.c_str(),
                        figure.realMs, bare ? bare->realMs : 0.0, ratio(figure.realMs, bare ? bare->realMs : 0.0),
                        ratio(figure.cpuMs, bare ? bare->cpuMs : 0.0), figure.label.c_str());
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
                  const std::function<void()> &tearDown, const ApplicationMaker &makeApplication)
{
    residentAtStartKB(); // the baseline of the memory figures
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    pointFoldersAt(root.path());
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const std::unique_ptr<QCoreApplication> app =
        makeApplication ? makeApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    app->setOrganizationName(QStringLiteral("kelvara"));
    app->setApplicationName(QStringLiteral("kelvara-bench"));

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
