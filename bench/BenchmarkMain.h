#pragma once

// What every benchmark program shares: the table that prints each layer
// figure beside its bare figure, and a main() body that runs the benchmarks
// inside a QCoreApplication with HOME and the XDG folders in a temporary
// folder.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvara {

// Prints the usual console lines and, at the end, each layer figure beside
// its bare figure. Benchmarks are named "<work>/layer..." and "<work>/bare..."
// (or "<work>/baseline...": the layer at a size where it should cost the same).
// With --benchmark_repetitions the table divides the medians. Beside the
// ratio of the real times it prints that of the CPU times, and then the
// benchmark's label (where a benchmark states its target).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter();

    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Figure
    {
        std::string variant;
        double realMs = 0;
        double cpuMs = 0;
        std::string label; // the benchmark's label: its target, where it has one
    };
    std::map<std::string, std::vector<Figure>> m_figures; // by work
};

// The positive count in the environment variable `name`, else `fallback`
// (for a quick run under a profiler).
int benchmarkCount(const char *name, int fallback);

// Makes the application object (a QApplication for benchmarks of screens);
// `argc` must outlive it.
using ApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;

// Runs `registerBenchmarks`' benchmarks with the RatioReporter, then
// `tearDown` (which drops what the benchmarks kept) before the application
// and the temporary folder go away. The application is a QCoreApplication
// unless `makeApplication` makes another. The exit code of main().
int runBenchmarks(int argc, char **argv, const std::function<void()> &registerBenchmarks,
                  const std::function<void()> &tearDown, const ApplicationMaker &makeApplication = {});

} // namespace kelvara
