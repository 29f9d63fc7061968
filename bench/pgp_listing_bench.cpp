// The -kv listing of a large ring: gpg1's colon records in, the old line form out.
#include "tools/pgp/listing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::string colonRecords(int keys)
{
    std::string out = "tru::1:1797740309:0:3:1:5\n";
    char line[256];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(line, sizeof line, "pub:-:1024:1:00000000%08X:%d:::-:::escaESCA:\n", i, 820000000 + i);
        out += line;
        std::snprintf(line, sizeof line, "fpr:::::::::00000000000000000000000000000000%08X:\n", i);
        out += line;
        std::snprintf(line, sizeof line, "uid:-::::%d::AAAA::Nutzer %05d M\xc3\xbcller <u%05d@example.org>:\n",
                      820000000 + i, i, i);
        out += line;
        std::snprintf(line, sizeof line, "sub:-:1024:1:11111111%08X:%d::::::e:\n", i, 820000000 + i);
        out += line;
    }
    return out;
}

void ListWholeRing(benchmark::State& state)
{
    const std::string records = colonRecords(static_cast<int>(state.range(0)));
    zifran::standin::ListingRequest request;
    request.ringName = "pubring.pgp";
    for (auto _ : state)
        benchmark::DoNotOptimize(zifran::standin::FormatListing(records, request));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListWholeRing)->Arg(1000)->Arg(10000);

void LookForOneUser(benchmark::State& state)
{
    const std::string records = colonRecords(static_cast<int>(state.range(0)));
    zifran::standin::ListingRequest request;
    request.ringName = "pubring.pgp";
    request.userId = "N\xc3\x9cTZER 09999";
    for (auto _ : state)
        benchmark::DoNotOptimize(zifran::standin::FormatListing(records, request));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LookForOneUser)->Arg(10000);

} // namespace
