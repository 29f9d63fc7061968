// The key list for large rings: parsing a listing, filling a list like
// `Liste`, opening the key list window on a cached listing, a keystroke of
// search and sorting through the context menu at 100,000 keys, the list
// filled after keyliste.bat has listed a changed ring of 10,000 real keys in
// a terminal, and the cached read against gpg1 --list-keys on that ring.
//
// The ring is made once into the build tree by make-ring
// ($ZIFRAN_MAKE_RING, default /work/shared/tools/make-ring; about a minute)
// and listed once by the PGP stand-in.
#include "bench_check.h"
#include "keys/gui/key_list_window.h"
#include "keys/key_listing.h"
#include "keys/key_reader.h"
#include "pgp/batch_files.h"
#include "platform/gui/qt_desktop.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "tools/pgp/listing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    // The offscreen platform says so at every menu and modal showing.
    static const QtMessageHandler standard =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QLatin1String("This plugin does not support")))
                standard(type, context, message);
        });
    // Never destroyed: at the exit Qt's own statics are gone before it.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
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

// The made-up keys: numbered, named and dated in an order of their own, so
// every sort has work to do; every 50th key revoked, every 70th disabled and
// every 90th expired, so rows are greyed too.
struct SyntheticKey {
    int number;       // in "Nutzer %05d Müller"
    std::uint32_t id; // the key ID
    int created;      // seconds since 1970
    char validity = '-';
    bool disabled = false;
};

SyntheticKey syntheticKey(int i, int keys)
{
    SyntheticKey k;
    k.number = int((std::int64_t(i) * 7919) % keys);
    k.id = std::uint32_t(i) * 2654435761u;
    k.created = 820000000 + int((std::int64_t(i) * 104729) % keys) * 863;
    k.validity = i % 50 == 7 ? 'r' : i % 90 == 11 ? 'e' : '-';
    k.disabled = i % 70 == 3;
    return k;
}

// A listing in the stand-in's own German line form, from made-up gpg1 records.
std::string syntheticListing(int keys)
{
    std::string records = "tru::1:1797740309:0:3:1:5\n";
    char line[256];
    for (int i = 0; i < keys; ++i) {
        const SyntheticKey k = syntheticKey(i, keys);
        std::snprintf(line, sizeof line, "pub:%c:1024:1:00000000%08X:%d:::-:::%s:\n", k.validity, k.id, k.created,
                      k.disabled ? "escaESCAD" : "escaESCA");
        records += line;
        std::snprintf(line, sizeof line, "uid:-::::%d::AAAA::Nutzer %05d M\xc3\xbcller <u%05d@example.org>:\n",
                      k.created, k.number, k.number);
        records += line;
        std::snprintf(line, sizeof line, "uid:-::::%d::AAAA::Zweite ID %05d:\n", k.created, k.number);
        records += line;
    }
    zifran::standin::ListingRequest request;
    request.german = true;
    request.ringName = "pubring.pgp";
    return zifran::standin::FormatListing(records, request).text;
}

// How many of the made-up keys a search for `needle` (ASCII, or "ü") must
// find, worked out from the keys themselves, not from the listing.
size_t expectedMatches(const std::string& needle, int keys)
{
    size_t n = 0;
    char text[256];
    for (int i = 0; i < keys; ++i) {
        const SyntheticKey k = syntheticKey(i, keys);
        std::snprintf(text, sizeof text, "nutzer %05d m\xc3\xbcller <u%05d@example.org>\nzweite id %05d\n%08x\n",
                      k.number, k.number, k.number, k.id);
        n += std::string_view(text).find(needle) != std::string_view::npos;
    }
    return n;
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
        zifran::ScriptedDesktop none;
        zifran::KeyReader(state, none).recordListingSource("pubring"); // as keyliste.bat's run leaves it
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

// Counts the list's paints and model resets, so a run can tell that the list
// was filled anew and painted, not left as the last iteration had it.
class ListWatch : public QObject {
public:
    explicit ListWatch(QListView* list) : m_list(list)
    {
        list->viewport()->installEventFilter(this);
        connect(list->model(), &QAbstractItemModel::modelReset, this, [this] {
            ++resets;
            paintsAtReset = paints;
        });
    }
    // Delivers events until the list has painted since it was last reset;
    // false when it does not within some 200 ms.
    bool paintedSinceReset()
    {
        for (int i = 0; i < 220 && paints == paintsAtReset; ++i) {
            if (i < 20) {
                QCoreApplication::processEvents();
            } else {
                QEventLoop wait;
                QTimer::singleShot(1, &wait, &QEventLoop::quit);
                wait.exec();
            }
        }
        return paints != paintsAtReset;
    }
    int paints = 0;
    int resets = 0;
    int paintsAtReset = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_list->viewport() && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QListView* m_list;
};

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double meanMs(const std::vector<double>& s)
{
    double sum = 0;
    for (double v : s)
        sum += v;
    return s.empty() ? 0 : sum / double(s.size()) * 1e3;
}

double maxMs(const std::vector<double>& s)
{
    return s.empty() ? 0 : *std::max_element(s.begin(), s.end()) * 1e3;
}

// The time bound on the mean; the figures beside the benchmark's.
void boundTime(benchmark::State& state, const std::vector<double>& times, double boundMs)
{
    state.counters["mean_ms"] = meanMs(times);
    state.counters["max_ms"] = maxMs(times);
    state.counters["bound_ms"] = boundMs;
    char what[128];
    std::snprintf(what, sizeof what, "mean %.1f ms > %.0f ms", meanMs(times), boundMs);
    zifran::bench::Bound(meanMs(times) <= boundMs, what);
}

// The process's resident memory in MiB, as the system counts it.
double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// From the click to a window ready for input: show, read the cached listing
// from disk, parse, fill, lay out and paint. Every showing reads the listing
// anew; the heap is what the window holds with it, against `heapBoundMB`, and
// the resident memory after the last showing may exceed that after the first
// by `growthBoundMiB` at most (0: not bounded).
void OpenWindowOnCachedListing(benchmark::State& state, const std::string& name, const std::string& listing,
                               const std::string& pgpDir, double boundMs, double heapBoundMB, double growthBoundMiB = 0)
{
    app();
    const size_t keys = zifran::ParseKeyListing(listing).keyIds.size();
    malloc_trim(0);
    const size_t heapBefore = mallinfo2().uordblks;
    zifran::ScriptedDesktop desktop;
    zifran::TaskWindows tasks;
    Dirs dirs(name, listing, pgpDir);
    zifran::KeyListWindow window(dirs.state, desktop, tasks, "zifran.hlp");
    ListWatch watch(window.liste());
    window.show(); // the native window once, as at the first use
    for (int i = 0; i < 200 && watch.resets == 0; ++i)
        QCoreApplication::processEvents();
    watch.paintedSinceReset();
    window.hide();
    QCoreApplication::processEvents();
    const double firstMiB = residentMiB();
    std::vector<double> times;
    double heapMB = 0;
    bool filled = true;
    for (auto _ : state) {
        const int resets = watch.resets;
        const auto start = Clock::now();
        window.show();
        // Ready once the list has been filled from the listing and painted.
        for (int i = 0; i < 200 && watch.resets == resets; ++i)
            QCoreApplication::processEvents();
        const bool ready = watch.resets > resets && watch.paintedSinceReset();
        const double s = seconds(start);
        state.SetIterationTime(s);
        times.push_back(s);
        filled = filled && ready && size_t(window.liste()->model()->rowCount()) == keys;
        heapMB = std::max(heapMB, (double(mallinfo2().uordblks) - double(heapBefore)) / 1e6);
        window.hide();
        QCoreApplication::processEvents();
    }
    zifran::bench::Require(state, desktop.started.empty(), "the cached listing was not used");
    zifran::bench::Require(state, desktop.boxes.empty(), "a message box came up");
    zifran::bench::Require(state, filled && keys > 0,
                           "a showing did not fill and paint the list with " + std::to_string(keys) + " keys");
    state.counters["keys"] = double(window.liste()->model()->rowCount());
    state.counters["heap_MB"] = heapMB;
    const double lastMiB = residentMiB();
    state.counters["rss_first_MiB"] = firstMiB;
    state.counters["rss_last_MiB"] = lastMiB;
    boundTime(state, times, boundMs);
    if (growthBoundMiB > 0) {
        char what[128];
        std::snprintf(what, sizeof what, "resident %.1f MiB after %lld more showings, %.1f MiB after the first",
                      lastMiB, static_cast<long long>(state.iterations()), firstMiB);
        zifran::bench::Bound(firstMiB > 0 && lastMiB - firstMiB <= growthBoundMiB, what);
    }
    if (heapBoundMB > 0) {
        char what[128];
        std::snprintf(what, sizeof what, "heap %.1f MB > %.0f MB", heapMB, heapBoundMB);
        zifran::bench::Bound(heapMB <= heapBoundMB, what);
    }
}

void OpenWindow10k(benchmark::State& state)
{
    const std::string ring = realRingDir();
    if (ring.empty()) {
        state.SkipWithError("no ring of 10,000 keys (make-ring or the stand-in failed)");
        return;
    }
    OpenWindowOnCachedListing(state, "open10k", readAll(ring + "listing.key"), ring, 20, 0);
}
BENCHMARK(OpenWindow10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void OpenWindow100k(benchmark::State& state)
{
    OpenWindowOnCachedListing(state, "open100k", listing100k(), {}, 150, 100);
}
BENCHMARK(OpenWindow100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Opening the same cached ring of 100,000 keys again and again: what the
// process holds stays where the first showing left it.
void ReopenWindow100k(benchmark::State& state)
{
    OpenWindowOnCachedListing(state, "reopen100k", listing100k(), {}, 150, 100, 4);
}
BENCHMARK(ReopenWindow100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

// A terminal for keyliste.bat: the desktop's own where there is a display;
// without one, a stand-in that runs the console in place (no window to make).
std::string terminalForBench()
{
    if (qEnvironmentVariableIsSet("DISPLAY"))
        return {};
    const std::string script = kData + "no-window-terminal";
    writeAll(script, "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// From "Schlüsselbund neu anzeigen..." on the ring of 10,000 keys, changed
// since its listing, to the list filled and painted: the desktop starts the
// terminal, the console runs keyliste.bat, the stand-in lists the ring, the
// desktop tells the console's end, the window reads the new listing.
void ListAfterKeyliste10k(benchmark::State& state)
{
    const std::string ring = realRingDir();
    if (ring.empty()) {
        state.SkipWithError("no ring of 10,000 keys (make-ring or the stand-in failed)");
        return;
    }
    app();
    const std::string terminal = terminalForBench();
    state.SetLabel(terminal.empty() ? "terminal on the display" : "no display: console without a terminal");
    if (!terminal.empty())
        ::setenv("ZIFRAN_TERMINAL", terminal.c_str(), 1);
    zifran::AppState s;
    s.pgpDir = kData + "after10k/pgp/";
    s.programDir = kData + "after10k/zifran/";
    stdfs::create_directories(s.programDir);
    s.iniFile = s.programDir + "zifran.ini";
    s.ringPath = zifran::text::toUpper(s.pgpDir + "pubring.pgp");
    if (!stdfs::exists(s.pgpDir + "pgp.exe") && run({ZIFRAN_BIN_DIR "/setup-pgp-dir", s.pgpDir}) != 0) {
        state.SkipWithError("setup-pgp-dir failed");
        return;
    }
    stdfs::copy_file(ring + "pubring.pgp", s.pgpDir + "pubring.pgp", stdfs::copy_options::overwrite_existing);
    if (!zifran::WriteBatchFiles(s.pgpDir, s.programDir)) {
        state.SkipWithError("the batch files could not be written");
        return;
    }
    ::setenv("PGPPATH", s.pgpDir.c_str(), 1);
    zifran::QtDesktop desktop({}, ZIFRAN_BIN_DIR "/zifran-console");
    zifran::TaskWindows tasks;
    zifran::KeyListWindow window(s, desktop, tasks, "zifran.hlp");
    ListWatch watch(window.liste());
    window.show();
    for (int i = 0; i < 200 && watch.resets == 0; ++i)
        QCoreApplication::processEvents();
    std::vector<double> times;
    bool filled = true;
    std::int64_t age = 1000;
    for (auto _ : state) {
        // The ring changed a moment ago (in a whole second before the new listing).
        const timespec changed[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
        --age;
        ::utimensat(AT_FDCWD, (s.pgpDir + "pubring.pgp").c_str(), changed, 0);
        const int resets = watch.resets;
        const auto start = Clock::now();
        window.befehl(0)->click();
        // Read anew at once (emptied), then filled when the console has ended.
        for (int i = 0; i < 5000 && !(watch.resets > resets + 1 && window.liste()->model()->rowCount() == 10000); ++i) {
            QEventLoop wait;
            QTimer::singleShot(1, &wait, &QEventLoop::quit);
            wait.exec();
        }
        const bool ready = window.liste()->model()->rowCount() == 10000 && watch.paintedSinceReset();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        filled = filled && ready;
    }
    ::unsetenv("PGPPATH");
    zifran::bench::Require(state, filled, "a re-read did not fill the list with 10,000 keys after keyliste.bat");
    state.counters["keys"] = double(window.liste()->model()->rowCount());
    boundTime(state, times, 250);
}
BENCHMARK(ListAfterKeyliste10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Filling a list like `Liste` from a parsed listing of 100,000 keys: the list
// takes the keys, the model the rows in one step, and the view lays them out
// and paints down to the last row.
void FillListe(benchmark::State& state)
{
    app();
    const zifran::KeyListing parsed = zifran::ParseKeyListing(listing100k());
    zifran::KeyList list;
    zifran::KeyRowsModel rows(list, zifran::KeyRowsModel::Column::DisplayText, nullptr);
    QListView view;
    view.setUniformItemSizes(true);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&rows);
    view.resize(600, 400);
    view.show();
    ListWatch watch(&view);
    bool lastShown = true;
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        rows.refresh();
        QCoreApplication::processEvents();
        zifran::KeyListing copy = parsed;
        state.ResumeTiming();
        const int paints = watch.paints;
        list.assign(std::move(copy));
        rows.refresh();
        view.doItemsLayout();
        view.scrollToBottom();
        view.viewport()->repaint();
        lastShown = lastShown && watch.paints > paints &&
                    view.viewport()->rect().contains(view.visualRect(rows.index(rows.rowCount() - 1)));
    }
    const QString last = rows.data(rows.index(rows.rowCount() - 1), Qt::DisplayRole).toString();
    zifran::bench::Require(state, rows.rowCount() == 100000,
                           "the list holds " + std::to_string(rows.rowCount()) + " rows");
    zifran::bench::Require(state, lastShown, "the view did not paint down to the last row");
    zifran::bench::Require(state, last.toStdString() == parsed.displayTexts.back(), "the last row shows the wrong key");
    state.counters["rows"] = double(rows.rowCount());
}
BENCHMARK(FillListe)->Unit(benchmark::kMillisecond)->Iterations(10);

// The key list window open on the cached listing of 100,000 keys, 100 of them
// marked through the list, the search field empty, the ring's order.
struct OpenList {
    bool hasApp = (app(), true); // before the window
    zifran::ScriptedDesktop desktop;
    zifran::TaskWindows tasks;
    Dirs dirs;
    zifran::KeyListWindow window;
    ListWatch watch;

    explicit OpenList(const std::string& name)
        : dirs(name, listing100k()), window(dirs.state, desktop, tasks, "zifran.hlp"), watch(window.liste())
    {
        window.show();
        for (int i = 0; i < 200 && watch.resets == 0; ++i)
            QCoreApplication::processEvents();
        QItemSelection marks;
        for (int row = 500; row < 100000; row += 1000)
            marks.select(window.liste()->model()->index(row, 0), window.liste()->model()->index(row, 0));
        window.liste()->selectionModel()->select(marks, QItemSelectionModel::Select);
        watch.paintedSinceReset();
    }
    bool ready() const
    {
        return window.liste()->model()->rowCount() == 100000 && window.keyList().markedCount() == 100;
    }
};

void press(QWidget* target, int key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// One keystroke into "Suchen:", from the key press to the list repainted.
struct Keystroke {
    const char* before; // the field's text before the key
    int key;
    const char* text;  // what the key types; "" for Backspace
    const char* after; // folded, as the search compares
};
constexpr Keystroke kKeystrokes[] = {
    {"", Qt::Key_1, "1", "1"},                        // the first key: every key searched
    {"", Qt::Key_Udiaeresis, "\xc3\x9c", "\xc3\xbc"}, // an umlaut, every key found
    {"Nutzer 0042", Qt::Key_7, "7", "nutzer 00427"},  // narrowing the keys shown
    {"12", Qt::Key_Backspace, "", "1"},               // widening: every key searched again
};

void SearchKeystroke(benchmark::State& state)
{
    const Keystroke& k = kKeystrokes[state.range(0)];
    state.SetLabel(std::string("\"") + k.before + "\" + " + (*k.text ? k.text : "Backspace"));
    OpenList open("search100k");
    if (!zifran::bench::Require(state, open.ready(), "the window did not open with 100,000 keys, 100 marked"))
        return;
    QLineEdit* field = open.window.suchtext();
    field->setFocus();
    const size_t expected = expectedMatches(k.after, 100000);
    std::vector<double> times;
    bool right = true;
    for (auto _ : state) {
        field->setText(QString::fromUtf8(k.before));
        field->end(false);
        open.watch.paintedSinceReset();
        const int resets = open.watch.resets;
        const auto start = Clock::now();
        press(field, k.key, QString::fromUtf8(k.text));
        const bool painted = open.watch.resets > resets && open.watch.paintedSinceReset();
        const double s = seconds(start);
        state.SetIterationTime(s);
        times.push_back(s);
        right = right && painted && size_t(open.window.liste()->model()->rowCount()) == expected &&
                zifran::text::foldCase(field->text().toStdString()) == k.after;
    }
    zifran::bench::Require(state, right,
                           "the list did not show the " + std::to_string(expected) + " keys matching \"" + k.after +
                               "\", repainted (it shows " + std::to_string(open.window.liste()->model()->rowCount()) +
                               ")");
    zifran::bench::Require(state, open.window.keyList().markedCount() == 100, "the marks did not survive the search");
    state.counters["rows"] = double(open.window.liste()->model()->rowCount());
    boundTime(state, times, 30);
    field->clear();
}
BENCHMARK(SearchKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Sorting through the list's context menu: from the choice to the list
// repainted, zifran.ini written.
void choose(OpenList& open, const char* accessKey, Clock::time_point* chosen)
{
    QTimer::singleShot(1, [accessKey, chosen] {
        QWidget* menu = QApplication::activePopupWidget();
        if (!menu)
            return;
        *chosen = Clock::now();
        press(menu, QKeySequence(QString::fromLatin1(accessKey))[0].key(), QString::fromLatin1(accessKey));
    });
    QListView* list = open.window.liste();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list, &event);
}

struct SortChoice {
    const char* accessKey;
    const char* name;
    int setting;
};
constexpr SortChoice kSorts[] = {{"b", "user ID", 1}, {"i", "key ID", 2}, {"d", "newest first", 3}};

// Whether the rows stand in that order, checked row by row on what the list shows.
bool inOrder(QAbstractItemModel* rows, QAbstractItemModel* ids, int setting)
{
    char expected[32];
    for (int r = 0; r < rows->rowCount(); ++r) {
        const std::string text = rows->data(rows->index(r, 0)).toString().toStdString();
        if (setting == 1) {
            std::snprintf(expected, sizeof expected, "Nutzer %05d ", r);
            if (!text.starts_with(expected))
                return false;
        } else if (r > 0 && setting == 2) {
            if (!(ids->data(ids->index(r - 1, 0)).toString() < ids->data(ids->index(r, 0)).toString()))
                return false;
        } else if (r > 0 && setting == 3) {
            // "1024/XXXXXXXX yyyy/mm/dd" ends each row, or comes before a greyed row's "  (reason)".
            auto date = [](std::string row) {
                if (row.ends_with(')') && row.rfind("  (") != std::string::npos)
                    row.erase(row.rfind("  ("));
                return row.substr(row.size() - 10);
            };
            if (date(rows->data(rows->index(r - 1, 0)).toString().toStdString()) < date(text))
                return false;
        }
    }
    return rows->rowCount() == 100000;
}

void SortFromMenu(benchmark::State& state)
{
    const SortChoice& sort = kSorts[state.range(0)];
    state.SetLabel(sort.name);
    OpenList open("sort100k");
    if (!zifran::bench::Require(state, open.ready(), "the window did not open with 100,000 keys, 100 marked"))
        return;
    std::vector<double> times;
    bool painted = true;
    for (auto _ : state) {
        Clock::time_point unused;
        choose(open, "s", &unused); // the ring's order first
        open.watch.paintedSinceReset();
        const int resets = open.watch.resets;
        Clock::time_point chosen{};
        choose(open, sort.accessKey, &chosen);
        painted =
            painted && chosen != Clock::time_point{} && open.watch.resets > resets && open.watch.paintedSinceReset();
        const double s = seconds(chosen);
        state.SetIterationTime(s);
        times.push_back(s);
    }
    const std::string ini = readAll(open.dirs.state.iniFile);
    zifran::bench::Require(state, painted, "the menu did not come up, or the list was not repainted");
    zifran::bench::Require(state, ini.find("Sortierung=" + std::to_string(sort.setting)) != std::string::npos,
                           "zifran.ini does not hold the order");
    zifran::bench::Require(state, inOrder(open.window.liste()->model(), open.window.liste2()->model(), sort.setting),
                           "the rows are not sorted by " + std::string(sort.name));
    zifran::bench::Require(state, open.window.keyList().markedCount() == 100, "the marks did not survive sorting");
    state.counters["rows"] = double(open.window.liste()->model()->rowCount());
    boundTime(state, times, 100);
}
BENCHMARK(SortFromMenu)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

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
        reader.readKeyRing(view, "");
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
