// The ratio line of the boot benchmarks: their compiled and interpreted boots run, and the compiled
// boot's speed printed as a multiple of the interpreted one's, from the time per boot of each (with
// repetitions their medians).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Keeps the time per boot of both benchmarks as the console reporter prints them.
class BootRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit BootRatioReporter(std::string compiled) : m_compiled(std::move(compiled)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || !(median || run.run_type == Run::RT_Iteration))
                continue;
            const int kind = run.run_name.function_name == m_compiled ? 0 : 1;
            if (median || !m_median_seen[kind])
                m_time[kind] = run.GetAdjustedCPUTime();
            m_median_seen[kind] = m_median_seen[kind] || median;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double compiled_time() const { return m_time[0]; }
    double interpreted_time() const { return m_time[1]; }

private:
    std::string m_compiled;
    double m_time[2] = {};
    bool m_median_seen[2] = {};
};

// Runs the benchmarks the command line names and prints "<what>: <ratio>x the interpreted boot's speed"
// when both boots ran; `compiled` names the compiled boot's benchmark.
inline void run_boot_benchmarks(const char* compiled, const char* what)
{
    BootRatioReporter reporter(compiled);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.compiled_time() > 0 && reporter.interpreted_time() > 0)
        std::printf("%s: %.1fx the interpreted boot's speed\n", what,
                    reporter.interpreted_time() / reporter.compiled_time());
}
