#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Benchmarks that can fail: bench_main.cpp exits non-zero when any benchmark
// missed its bound or did not do its work, and names each one.
namespace zifran::bench {

// The run did not do its work (a wrong exit code, output or count): the
// benchmark stops with `why`. Returns ok.
bool Require(benchmark::State& state, bool ok, const std::string& why);

// A figure against its bound: a miss is named beside the benchmark's figures
// and fails the program. Returns met.
bool Bound(bool met, const std::string& what);

} // namespace zifran::bench
