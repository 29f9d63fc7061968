// Every window reads its defaults from zifran.ini at the moment it opens, so a
// read must stay cheap even for a settings file that has grown by hand.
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
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.ReadIntSetting("Einstellungen", "Empfängerliste", 0));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadIntSetting)->Arg(10)->Arg(1000);

void BM_WriteSetting(benchmark::State& state)
{
    const std::string path = makeIniFile(10);
    zifran::Settings settings(path);
    for (auto _ : state)
        settings.WriteSetting("Zifran", "Version", "1.21.00");
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteSetting);

} // namespace
