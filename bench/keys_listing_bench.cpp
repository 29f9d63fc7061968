// The key list for large rings: parsing a listing, filling the real `Liste`,
// opening the key list window on a cached listing, and the cached read
// against gpg1 --list-keys on the same ring of 10,000 real keys.
//
// The ring is made once into the build tree by make-ring
// ($ZIFRAN_MAKE_RING, default /work/shared/tools/make-ring; about a minute)
// and listed once by the PGP stand-in.
#include "bench_check.h"
#include "keys/gui/key_list_window.h"
#include "keys/key_listing.h"
#include "keys/key_reader.h"
#include "platform/scripted_desktop.h"
#include "platform/text.h"
#include "tools/pgp/listing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kData = ZIFRAN_BENCH_DATA "/keys/";

QApplication& app()
{
    static int argc = 1;
    static char name[] = "keys_listing_bench";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs argv with its output into `out` (or /dev/null); the exit code, -1 when it did not run.
int run(const std::vector<std::string>& args, const std::string& out = "/dev/null", const std::string& cwd = {},
        const std::string& pgpPath = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(fd, 1);
        ::dup2(null, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (!pgpPath.empty())
            ::setenv("PGPPATH", pgpPath.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real ring of 10,000 keys and the stand-in's -kv listing of it; "" when
// they cannot be made.
std::string realRingDir()
{
    static const std::string dir = [] {
        const std::string d = kData + "ring10k/";
        if (!stdfs::exists(d + "pubring.pgp")) {
            const char* tool = std::getenv("ZIFRAN_MAKE_RING");
            const std::string makeRing = tool ? tool : "/work/shared/tools/make-ring";
            std::fprintf(stderr, "keys_listing_bench: making a ring of 10,000 keys in %s (once)\n", d.c_str());
            if (run({makeRing, d, "10000"}, "/dev/null") != 0)
                return std::string();
        }
        if (!stdfs::exists(d + "listing.key")) {
            if (run({ZIFRAN_BIN_DIR "/zifran-pgp", "-kv", "pubring.pgp"}, d + "listing.key", d, d) != 0)
                return std::string();
        }
        // A ring or listing cut short would measure less work.
        if (zifran::ParseKeyListing(readAll(d + "listing.key")).keyIds.size() != 10000) {
            std::fprintf(stderr, "keys_listing_bench: %s does not list 10,000 keys; remove it to have it made again\n",
                         d.c_str());
            return std::string();
        }
        return d;
    }();
    return dir;
}

// A listing in the stand-in's own German line form, from made-up gpg1 records.
std::string syntheticListing(int keys)
{
    std::string records = "tru::1:1797740309:0:3:1:5\n";
    char line[256];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(line, sizeof line, "pub:-:1024:1:00000000%08X:%d:::-:::escaESCA:\n", i, 820000000 + i);
        records += line;
        std::snprintf(line, sizeof line, "uid:-::::%d::AAAA::Nutzer %05d M\xc3\xbcller <u%05d@example.org>:\n",
                      820000000 + i, i, i);
        records += line;
        std::snprintf(line, sizeof line, "uid:-::::%d::AAAA::Zweite ID %05d:\n", 820000000 + i, i);
        records += line;
    }
    zifran::standin::ListingRequest request;
    request.german = true;
    request.ringName = "pubring.pgp";
    return zifran::standin::FormatListing(records, request).text;
}

// A program and a PGP directory where the listing of `listing` is fresh.
struct Dirs {
    zifran::AppState state;
    explicit Dirs(const std::string& name, const std::string& listingBytes, const std::string& pgpDir = {})
    {
        state.programDir = kData + name + "/zifran/";
        state.pgpDir = pgpDir.empty() ? kData + name + "/pgp/" : pgpDir;
        stdfs::create_directories(state.pgpDir);
        state.iniFile = state.programDir + "zifran.ini";
        writeAll(state.programDir + "pubring.key", listingBytes); // written after the ring: fresh
        state.ringPath = zifran::text::toUpper(state.pgpDir + "pubring.pgp");
    }
};

const std::string& listing100k()
{
    static const std::string text = syntheticListing(100000);
    return text;
}

void ParseListing(benchmark::State& state)
{
    const std::string text = state.range(0) == 100000 ? listing100k() : syntheticListing(int(state.range(0)));
    size_t keys = 0;
    for (auto _ : state) {
        zifran::KeyListing listing = zifran::ParseKeyListing(text);
        keys = listing.keyIds.size();
        benchmark::DoNotOptimize(listing);
    }
    state.counters["keys"] = double(keys);
    state.counters["MB"] = double(text.size()) / 1e6;
    zifran::bench::Require(state, keys == size_t(state.range(0)), "parsed " + std::to_string(keys) + " keys");
}
BENCHMARK(ParseListing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Filling the real Liste (and Liste2) from parsed lists: the model takes the
// rows in one step and the view lays them out and paints.
void FillListe(benchmark::State& state)
{
    app();
    const zifran::KeyListing parsed = zifran::ParseKeyListing(listing100k());
    zifran::ScriptedDesktop desktop;
    zifran::TaskWindows tasks;
    Dirs dirs("fill", "");
    zifran::KeyListWindow window(dirs.state, desktop, tasks, "zifran.hlp");
    window.show();
    QCoreApplication::processEvents();
    auto* rows = static_cast<zifran::KeyRowsModel*>(window.liste()->model());
    auto* ids = static_cast<zifran::KeyRowsModel*>(window.liste2()->model());
    const size_t heapBefore = mallinfo2().uordblks;
    double heapGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rows->setRows({});
        ids->setRows({});
        std::vector<std::string> texts = parsed.displayTexts;
        std::vector<std::string> keyIds = parsed.keyIds;
        state.ResumeTiming();
        rows->setRows(std::move(texts));
        ids->setRows(std::move(keyIds));
        window.liste()->doItemsLayout();
        window.liste()->scrollToBottom();
        window.liste()->repaint();
        QCoreApplication::processEvents();
        heapGrowth = std::max(heapGrowth, double(mallinfo2().uordblks) - double(heapBefore));
    }
    state.counters["rows"] = double(rows->rowCount());
    state.counters["heap_growth_MB"] = heapGrowth / 1e6;
    zifran::bench::Require(state, rows->rowCount() == 100000 && ids->rowCount() == 100000,
                           "the list holds " + std::to_string(rows->rowCount()) + " rows");
}
BENCHMARK(FillListe)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the click to a window ready for input: show, read the cached listing
// from disk, parse, fill, lay out and paint.
void OpenWindowOnCachedListing(benchmark::State& state, const std::string& name, const std::string& listing,
                               const std::string& pgpDir)
{
    app();
    zifran::ScriptedDesktop desktop;
    zifran::TaskWindows tasks;
    Dirs dirs(name, listing, pgpDir);
    zifran::KeyListWindow window(dirs.state, desktop, tasks, "zifran.hlp");
    const size_t heapBefore = mallinfo2().uordblks;
    window.show(); // the native window once, as at the first use
    QCoreApplication::processEvents();
    window.hide();
    for (auto _ : state) {
        window.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    zifran::bench::Require(state, desktop.started.empty(), "the cached listing was not used");
    zifran::bench::Require(state, size_t(window.liste()->model()->rowCount()) == zifran::ParseKeyListing(listing).keyIds.size(),
                           "the window shows " + std::to_string(window.liste()->model()->rowCount()) + " keys");
    state.counters["keys"] = double(window.liste()->model()->rowCount());
    state.counters["heap_growth_MB"] = (double(mallinfo2().uordblks) - double(heapBefore)) / 1e6;
}

void OpenWindow10k(benchmark::State& state)
{
    const std::string ring = realRingDir();
    if (ring.empty()) {
        state.SkipWithError("no ring of 10,000 keys (make-ring or the stand-in failed)");
        return;
    }
    OpenWindowOnCachedListing(state, "open10k", readAll(ring + "listing.key"), ring);
}
BENCHMARK(OpenWindow10k)->Unit(benchmark::kMillisecond)->Iterations(20);

void OpenWindow100k(benchmark::State& state)
{
    OpenWindowOnCachedListing(state, "open100k", listing100k(), {});
}
BENCHMARK(OpenWindow100k)->Unit(benchmark::kMillisecond)->Iterations(10);

// The cached read of the real ring against gpg1 listing the same ring.
void CachedReadVersusGpg1(benchmark::State& state)
{
    const std::string ring = realRingDir();
    if (ring.empty()) {
        state.SkipWithError("no ring of 10,000 keys (make-ring or the stand-in failed)");
        return;
    }
    double gpgSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const int code = run({"gpg1", "--homedir", ring, "--no-options", "--no-default-keyring", "--keyring",
                              ring + "pubring.pgp", "--no-permission-warning", "--list-keys"});
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("gpg1 --list-keys failed");
            return;
        }
        gpgSeconds = std::min(gpgSeconds, s);
    }
    zifran::ScriptedDesktop desktop;
    Dirs dirs("cached10k", readAll(ring + "listing.key"), ring);
    zifran::KeyReader reader(dirs.state, desktop);
    double cachedSeconds = 0;
    size_t keys = 0;
    for (auto _ : state) {
        zifran::KeyListView view;
        const auto start = Clock::now();
        reader.ReadKeyRing(view, "");
        cachedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        keys = view.liste.size();
        benchmark::DoNotOptimize(view);
    }
    zifran::bench::Require(state, desktop.started.empty(), "the cached read started a process");
    zifran::bench::Require(state, keys == 10000, "the cached read gave " + std::to_string(keys) + " keys");
    cachedSeconds /= double(state.iterations());
    state.counters["keys"] = double(keys);
    state.counters["gpg1_ms"] = gpgSeconds * 1e3;
    state.counters["cached_ms"] = cachedSeconds * 1e3;
    state.counters["ratio"] = gpgSeconds / cachedSeconds;
}
BENCHMARK(CachedReadVersusGpg1)->Unit(benchmark::kMillisecond);

} // namespace
