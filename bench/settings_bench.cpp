// Every window reads its defaults from zifran.ini at the moment it opens, so a
// read must stay cheap even for a settings file that has grown by hand.
#include "bench_check.h"
#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

std::string makeIniFile(int extraKeys)
{
    char name[] = "/tmp/zifran-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream out(name, std::ios::binary);
    out << "[Zifran]\r\nTips=-1\r\nLeseMeldung=-1\r\nVersion=1.21.00\r\n";
    for (int i = 0; i < extraKeys; ++i)
        out << "Eintrag" << i << "=Wert " << i << "\r\n";
    out << "[Einstellungen]\r\nEncrypt=1\r\nEmpfängerliste=-1\r\n[PGP]\r\nVerzeichnis=/home/u/.pgp/\r\n";
    return name;
}

void BM_ReadIntSetting(benchmark::State& state)
{
    const std::string path = makeIniFile(static_cast<int>(state.range(0)));
    zifran::Settings settings(path);
    int value = 0;
    for (auto _ : state) {
        value = settings.readIntSetting("Einstellungen", "Empfängerliste", 0);
        benchmark::DoNotOptimize(value);
    }
    zifran::bench::Require(state, value == -1, "read " + std::to_string(value) + ", not the file's -1");
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadIntSetting)->Arg(10)->Arg(1000);

void BM_WriteSetting(benchmark::State& state)
{
    const std::string path = makeIniFile(10);
    zifran::Settings settings(path);
    // Two values in turn, so that every write changes the file.
    const std::string values[] = {"1.21.00", "1.21.01"};
    std::size_t n = 0;
    for (auto _ : state)
        settings.writeSetting("Zifran", "Version", values[n++ % 2]);
    // The file holds the last value, the rest of it as it was.
    const zifran::Settings reread(path);
    zifran::bench::Require(state, n > 0 && reread.readStringSetting("Zifran", "Version") == values[(n - 1) % 2],
                           "the last write is not in the file");
    zifran::bench::Require(state,
                           reread.readIntSetting("Einstellungen", "Empfängerliste", 0) == -1 &&
                               reread.readStringSetting("PGP", "Verzeichnis") == "/home/u/.pgp/",
                           "the writes changed other settings");
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteSetting);

} // namespace
