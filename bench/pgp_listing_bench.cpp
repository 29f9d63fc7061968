// The -kv listing of a large ring: gpg1's colon records in, the old line form out.
#include "bench_check.h"
#include "tools/pgp/listing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Returns one header line, then four records per key: pub, fpr, uid and sub. The index i goes into
// the key IDs, the fingerprint and the user ID, so no two keys in a ring are alike.
std::string colonRecords(int keys)
{
    std::string out = "tru::1:1797740309:0:3:1:5\n";
    char line[256];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(line, sizeof line, "pub:-:1024:1:00000000%08X:%d:::-:::escaESCA:\n", i, 820000000 + i);
        out += line;
        // Ends in the same eight hex digits as the pub record's key ID: key 255 gives 000000FF in
        // both.
        std::snprintf(line, sizeof line, "fpr:::::::::00000000000000000000000000000000%08X:\n", i);
        out += line;
        // Padding to five digits gives key 42 the address u00042; the search for 09999 in
        // LookForOneUser relies on this width.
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
    // Built before the loop, so making the records is not timed.
    const std::string records = colonRecords(static_cast<int>(state.range(0)));
    zifran::standin::ListingRequest request;
    request.ringName = "pubring.pgp";
    zifran::standin::Listing listing;
    for (auto _ : state) {
        listing = zifran::standin::FormatListing(records, request);
        benchmark::DoNotOptimize(listing);
    }
    // Counts keys, not listings, so the rates at 1,000 and 10,000 keys compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Checked once after the loop, on the listing the last iteration left.
    zifran::bench::Require(state, listing.matches == state.range(0),
                           "listed " + std::to_string(listing.matches) + " keys");
    zifran::bench::Require(state,
                           listing.text.find("Nutzer 00000 M\xc3\xbcller <u00000@example.org>") != std::string::npos,
                           "the first key's user ID is not in the listing");
}
BENCHMARK(ListWholeRing)->Arg(1000)->Arg(10000);

void LookForOneUser(benchmark::State& state)
{
    const std::string records = colonRecords(static_cast<int>(state.range(0)));
    zifran::standin::ListingRequest request;
    request.ringName = "pubring.pgp";
    request.userId = "09999 M\xc3\x9cLLER"; // case and umlaut folded
    zifran::standin::Listing listing;
    for (auto _ : state) {
        listing = zifran::standin::FormatListing(records, request);
        benchmark::DoNotOptimize(listing);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    zifran::bench::Require(state,
                           listing.matches == 1 && listing.text.find("<u09999@example.org>") != std::string::npos,
                           "found " + std::to_string(listing.matches) + " keys, not the one asked for");
}
// Indexes run from 0 to 9999 here, so the key sought is the last; a smaller ring would lack it and
// fail the check.
BENCHMARK(LookForOneUser)->Arg(10000);

} // namespace
