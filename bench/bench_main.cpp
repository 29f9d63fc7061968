// Google Benchmark's run, then a summary: every benchmark that missed its
// bound or did not do its work, and exit code 1 when there was one.
#include "bench_check.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace zifran::bench {
namespace {

std::vector<std::string> g_pending; // misses of the benchmark running now
std::vector<std::string> g_failed;

class FailureReporter : public benchmark::ConsoleReporter {
public:
    FailureReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.error_occurred)
                g_failed.push_back(run.benchmark_name() + ": " + run.error_message);
        const std::string name = runs.empty() ? std::string("?") : runs.front().benchmark_name();
        for (const std::string& why : g_pending)
            g_failed.push_back(name + ": " + why);
        g_pending.clear();
    }
};

} // namespace

bool Require(benchmark::State& state, bool ok, const std::string& why)
{
    if (!ok && !state.error_occurred())
        state.SkipWithError(why.c_str());
    return ok;
}

bool Bound(bool met, const std::string& what)
{
    if (!met)
        g_pending.push_back("MISSED " + what);
    return met;
}

} // namespace zifran::bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    zifran::bench::FailureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& failed = zifran::bench::g_failed;
    if (failed.empty())
        return 0;
    std::fprintf(stderr, "%zu benchmark(s) failed:\n", failed.size());
    for (const std::string& f : failed)
        std::fprintf(stderr, "  %s\n", f.c_str());
    return 1;
}
