// The stand-in against the raw gpg1 command that does the same work, run
// side by side (paired, medians) on rings of 1,000 and 10,000 real keys.
// The rings are made into the build tree on the first run (make-ring, about
// a minute for 10,000 keys). Each benchmark prints both times, the ratio and
// its goal, and the stand-in's peak memory.
#include "bench_check.h"
#include "program_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using zifran::bench::BenchDir;
using zifran::bench::Median;
using zifran::bench::PairedRatio;
using zifran::bench::Run;
using zifran::bench::RunProgram;

// Lines of the file that start with `prefix`.
std::size_t countLines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

std::vector<std::string> gpg1(const std::string& dir);
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b);

// The PGP directory holding a ring of n keys, made on the first run.
std::string ringDir(int n)
{
    const std::string dir = BenchDir() + "/rings/" + std::to_string(n);
    if (!fs::exists(dir + "/pubring.pgp")) {
        std::fprintf(stderr, "making a ring of %d keys in %s (once)...\n", n, dir.c_str());
        const std::string command = std::string(ZIFRAN_SOURCE_DIR "/bench/make-ring ") + dir + " " + std::to_string(n);
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make-ring failed");
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    // A ring cut short by an interrupted make-ring would measure less work.
    static std::map<int, bool> counted;
    if (!counted[n]) {
        const std::string out = dir + "/count.txt";
        const Run r = RunProgram(with(gpg1(dir + "/"), {"--with-colons", "--list-keys"}), dir, dir, out);
        const std::size_t keys = countLines(out, "pub:");
        if (r.exitCode != 0 || keys != static_cast<std::size_t>(n))
            throw std::runtime_error(dir + "/pubring.pgp holds " + std::to_string(keys) + " keys, not " +
                                     std::to_string(n) + "; remove it to have it made again");
        counted[n] = true;
    }
    return dir + "/";
}

std::vector<std::string> gpg1(const std::string& dir)
{
    return {"gpg1",
            "--homedir",
            dir.substr(0, dir.size() - 1),
            "--no-options",
            "--no-default-keyring",
            "--keyring",
            dir + "pubring.pgp",
            "--secret-keyring",
            dir + "secring.pgp",
            "--no-greeting",
            "--no-permission-warning",
            "--no-secmem-warning",
            "--no-auto-check-trustdb",
            "--trust-model",
            "always",
            "--no-tty"};
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string fingerprint(const std::string& dir, const std::string& user)
{
    const std::string out = dir + "fpr.txt";
    if (RunProgram(with(gpg1(dir), {"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--list-keys", user}),
                   dir, dir, out)
            .exitCode != 0)
        throw std::runtime_error("gpg1 does not list " + user);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("fpr:", 0) == 0)
            return line.substr(12, 40);
    throw std::runtime_error("no key " + user);
}

// What a run must have done: "" when it did, else what is wrong. `output`
// is the file its standard output went to.
using Verify = std::function<std::string(const std::string& output)>;

struct Pair {
    std::vector<std::string> standIn; // arguments after the program
    std::vector<std::string> raw;     // empty: no gpg1 counterpart
    Verify checkStandIn, checkRaw;    // both required
    double goal = 0;                  // highest ratio allowed; 0: none
    int rounds = 5;
    std::string cleanup;             // a file either writes, removed before each run
    std::function<void()> prepare;   // before each run of either side, untimed
    std::string input = "/dev/null"; // the stand-in's standard input
    bool cpuGoal = false;            // the goal holds for CPU time as well
};

// The file holds exactly the bytes of `expected`. Compared a piece at a
// time: a benchmark holding a large file would lend its memory to the peak
// of every program it forks.
Verify sameFile(const std::string& file, const std::string& expected)
{
    return [=](const std::string&) -> std::string {
        std::ifstream a(file, std::ios::binary), b(expected, std::ios::binary);
        std::vector<char> x(1 << 20), y(1 << 20);
        while (a && b) {
            a.read(x.data(), static_cast<std::streamsize>(x.size()));
            b.read(y.data(), static_cast<std::streamsize>(y.size()));
            if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
                return file + " does not hold the bytes of " + expected;
        }
        return a.eof() && b.eof() ? "" : file + " could not be compared with " + expected;
    };
}

// The output holds `expected` lines starting with `prefix`.
Verify lines(const std::string& prefix, std::size_t expected)
{
    return [=](const std::string& output) -> std::string {
        const std::size_t n = countLines(output, prefix);
        return n == expected ? "" : std::to_string(n) + " lines '" + prefix + "', not " + std::to_string(expected);
    };
}

// The output holds the text.
Verify holds(const std::string& text)
{
    return [=](const std::string& output) -> std::string {
        std::ifstream in(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.find(text) != std::string::npos ? "" : "no '" + text + "' in the output";
    };
}

// The file is a message encrypted to exactly the keys with these fingerprints.
Verify encryptedTo(const std::string& dir, const std::string& file, const std::vector<std::string>& fingerprints)
{
    return [=](const std::string&) -> std::string {
        const std::string packets = BenchDir() + "/packets.txt";
        RunProgram(with(gpg1(dir), {"--list-only", "--list-packets", file}), dir, dir, packets);
        const std::size_t n = countLines(packets, ":pubkey enc packet:");
        if (n != fingerprints.size())
            return file + " is encrypted to " + std::to_string(n) + " keys, not " + std::to_string(fingerprints.size());
        for (const std::string& fpr : fingerprints)
            if (const std::string why = holds("keyid " + fpr.substr(24))(packets); !why.empty())
                return file + " is not encrypted to " + fpr;
        return "";
    };
}

std::string matching(int keys)
{
    return keys == 1 ? "1 matching key found." : std::to_string(keys) + " matching keys found.";
}

Verify both(Verify a, Verify b)
{
    return [=](const std::string& output) {
        const std::string why = a(output);
        return why.empty() ? b(output) : why;
    };
}

// Stand-in and gpg1 alternately, `rounds` times each.
void compare(benchmark::State& state, const std::string& dir, const Pair& p)
{
    const std::string standIn = ZIFRAN_BIN_DIR "/zifran-pgp";
    const std::string output = BenchDir() + "/output.txt";
    for (auto _ : state) {
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        long peak = 0;
        auto before = [&] {
            if (!p.cleanup.empty())
                fs::remove(p.cleanup);
            if (p.prepare)
                p.prepare();
        };
        for (int i = 0; i < p.rounds; ++i) {
            before();
            const Run a = RunProgram(with({standIn}, p.standIn), dir, dir, output, p.input);
            if (!zifran::bench::Require(state, a.exitCode == 0,
                                        "the stand-in exited with " + std::to_string(a.exitCode)))
                return;
            if (const std::string why = p.checkStandIn(output);
                !zifran::bench::Require(state, why.empty(), "the stand-in: " + why))
                return;
            ours.push_back(a.seconds);
            ourCpu.push_back(a.cpuSeconds);
            peak = std::max(peak, a.peakKb);
            if (!p.raw.empty()) {
                before();
                const Run b = RunProgram(p.raw, dir, dir, output);
                if (!zifran::bench::Require(state, b.exitCode == 0, "gpg exited with " + std::to_string(b.exitCode)))
                    return;
                if (const std::string why = p.checkRaw(output);
                    !zifran::bench::Require(state, why.empty(), "gpg: " + why))
                    return;
                theirs.push_back(b.seconds);
                theirCpu.push_back(b.cpuSeconds);
            }
        }
        const double t = Median(ours);
        state.SetIterationTime(t);
        state.counters["standin_s"] = t;
        state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
        char label[220];
        const int n =
            std::snprintf(label, sizeof label, "%.3f ms per key", t * 1000.0 / static_cast<double>(state.range(0)));
        if (!theirs.empty()) {
            const double ratio = PairedRatio(ours, theirs);
            const double cpuRatio = PairedRatio(ourCpu, theirCpu);
            state.counters["gpg1_s"] = Median(theirs);
            state.counters["ratio"] = ratio;
            state.counters["cpu_ratio"] = cpuRatio;
            char goal[96];
            std::snprintf(goal, sizeof goal, "ratio %.3f (CPU %.3f), goal <= %.2f%s", ratio, cpuRatio, p.goal,
                          p.cpuGoal ? " wall and CPU" : "");
            const bool met = zifran::bench::Bound(ratio <= p.goal && (!p.cpuGoal || cpuRatio <= p.goal), goal);
            std::snprintf(label + n, sizeof label - static_cast<std::size_t>(n), "; %s: %s", goal,
                          met ? "met" : "MISSED");
        }
        state.SetLabel(label);
    }
}

// A 1 KB file to encrypt, in a directory of its own.
std::string plainFile()
{
    static const std::string dir = [] {
        char name[] = "/tmp/zifran-bench-XXXXXX";
        const std::string d = std::string(::mkdtemp(name)) + "/";
        std::ofstream(d + "brief.txt", std::ios::binary) << std::string(1024, 'x');
        return d;
    }();
    return dir;
}

std::string user(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "u%05d", n);
    return buf;
}

void Encrypt(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const int recipients = static_cast<int>(state.range(1));
    const std::string dir = ringDir(keys);
    const std::string work = plainFile();
    // The recipients spread over the ring, the last near its end.
    std::vector<std::string> names;
    for (int i = recipients; i >= 1; --i)
        names.push_back(user(keys - 1 - (i - 1) * (keys / recipients - 1)));
    Pair p;
    // Ring keys are nobody's own and certified by none: answered yes, as a user would.
    p.standIn = {"-e", work + "brief.txt", "+force"};
    p.standIn.insert(p.standIn.end(), names.begin(), names.end());
    p.raw = with(gpg1(dir), {"--force-mdc", "--encrypt"});
    std::vector<std::string> fingerprints;
    for (const std::string& u : names) {
        fingerprints.push_back(fingerprint(dir, u));
        p.raw = with(p.raw, {"--recipient", fingerprints.back()});
    }
    p.raw = with(p.raw, {"--output", work + "brief.pgp", "--", work + "brief.txt"});
    p.checkStandIn = p.checkRaw = encryptedTo(dir, work + "brief.pgp", fingerprints);
    p.goal = 1.1;
    p.rounds = 11;
    p.cleanup = work + "brief.pgp";
    compare(state, dir, p);
}
BENCHMARK(Encrypt)
    ->Args({10000, 1})
    ->Args({10000, 3})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// -kv with a user ID against gpg1's own search for it.
void ViewOneUser(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string dir = ringDir(keys);
    Pair p;
    p.standIn = {"-kv", user(keys - 1)};
    p.raw = with(gpg1(dir), {"--list-keys", user(keys - 1)});
    p.checkStandIn = both(holds(matching(1)), holds("<" + user(keys - 1) + "@example.org>"));
    p.checkRaw = both(lines("pub", 1), holds("<" + user(keys - 1) + "@example.org>"));
    p.goal = 1.2;
    p.rounds = 11;
    compare(state, dir, p);
}
BENCHMARK(ViewOneUser)->Arg(10000)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// -kv of the whole ring against gpg1's plain listing.
void ViewRing(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string dir = ringDir(keys);
    Pair p;
    p.standIn = {"-kv"};
    p.raw = with(gpg1(dir), {"--list-keys"});
    p.checkStandIn = both(holds(matching(keys)), lines("pub", keys));
    p.checkRaw = lines("pub", keys);
    p.goal = 1.1;
    p.rounds = 5;
    compare(state, dir, p);
}
BENCHMARK(ViewRing)->Arg(10000)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// -kv of a directory that works through GnuPG 2 (its public keys in the
// same old-format ring) against GnuPG 2's own listing of that ring.
void ViewRingGnuPG2(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string from = ringDir(keys);
    const std::string dir = BenchDir() + "/rings/" + std::to_string(keys) + "-gnupg2/";
    if (!fs::exists(dir + "gnupg2")) {
        fs::create_directories(dir + "gnupg2");
        fs::permissions(dir + "gnupg2", fs::perms::owner_all, fs::perm_options::replace);
        for (const char* ring : {"pubring.pgp", "secring.pgp"})
            fs::copy_file(from + ring, dir + ring, fs::copy_options::overwrite_existing);
    }
    Pair p;
    p.standIn = {"-kv"};
    p.raw = {"gpg",
             "--homedir",
             dir + "gnupg2",
             "--no-default-keyring",
             "--keyring",
             dir + "pubring.pgp",
             "--no-auto-check-trustdb",
             "--no-tty",
             "--list-keys"};
    p.checkStandIn = both(holds(matching(keys)), lines("pub", keys));
    p.checkRaw = lines("pub", keys);
    p.goal = 1.1;
    p.rounds = 5;
    compare(state, dir, p);
}
BENCHMARK(ViewRingGnuPG2)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// -kvv and -kc of whole rings: gpg1 needs minutes at 10,000 keys, so these
// print the time per key at both sizes (equal for linear growth); gpg1 runs
// beside them at 1,000 keys only.
void ViewSignatures(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string dir = ringDir(keys);
    Pair p;
    p.standIn = {"-kvv"};
    if (keys <= 1000)
        p.raw = with(gpg1(dir), {"--list-sigs"});
    p.checkStandIn = both(holds(matching(keys)), lines("sig", keys));
    p.checkRaw = lines("sig", keys);
    p.goal = 1.0;
    p.rounds = 3;
    compare(state, dir, p);
}
BENCHMARK(ViewSignatures)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void Check(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string dir = ringDir(keys);
    Pair p;
    p.standIn = {"-kc"};
    if (keys <= 1000)
        p.raw = with(gpg1(dir), {"--check-sigs"});
    // Every key's self-signature checked good.
    p.checkStandIn = both(holds(matching(keys)), lines("sig!", keys));
    p.checkRaw = lines("sig!", keys);
    p.goal = 1.0;
    p.rounds = 3;
    compare(state, dir, p);
}
BENCHMARK(Check)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// -kc grows linearly: the time per key on a ring of n keys against that on
// 1,000 keys, run alternately, and the peak memory beyond 1,000 keys' (a
// small index of the signers' key IDs is all that may grow). The ring of
// 100,000 keys takes a few minutes to make on the first run.
void CheckGrowth(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const std::string small = ringDir(1000), large = ringDir(keys);
    const std::string standIn = ZIFRAN_BIN_DIR "/zifran-pgp";
    const std::string output = BenchDir() + "/output.txt";
    const int rounds = keys >= 100000 ? 3 : 5;
    for (auto _ : state) {
        std::vector<double> perKeySmall, perKeyLarge;
        long peakSmall = 0, peakLarge = 0;
        for (int i = 0; i < rounds; ++i)
            for (const auto& [dir, n] : {std::pair{small, 1000}, std::pair{large, keys}}) {
                const Run r = RunProgram({standIn, "-kc"}, dir, dir, output);
                if (!zifran::bench::Require(state, r.exitCode == 0, "-kc exited with " + std::to_string(r.exitCode)))
                    return;
                const std::string why = both(holds(matching(n)), lines("sig!", static_cast<std::size_t>(n)))(output);
                if (!zifran::bench::Require(state, why.empty(), "-kc on " + std::to_string(n) + " keys: " + why))
                    return;
                (n == 1000 ? perKeySmall : perKeyLarge).push_back(r.seconds / n);
                long& peak = n == 1000 ? peakSmall : peakLarge;
                peak = std::max(peak, r.peakKb);
            }
        const double growth = Median(perKeyLarge) / Median(perKeySmall);
        const double bytesPerKey = static_cast<double>(peakLarge - peakSmall) * 1024.0 / (keys - 1000);
        state.SetIterationTime(Median(perKeyLarge) * keys);
        state.counters["ms_per_key_1k"] = Median(perKeySmall) * 1000.0;
        state.counters["ms_per_key"] = Median(perKeyLarge) * 1000.0;
        state.counters["peak_MB_1k"] = static_cast<double>(peakSmall) / 1024.0;
        state.counters["peak_MB"] = static_cast<double>(peakLarge) / 1024.0;
        char goal[160];
        std::snprintf(goal, sizeof goal,
                      "time per key %.2f x that at 1,000 keys (goal <= 1.15), %.0f bytes more per key (goal <= 64)",
                      growth, bytesPerKey);
        const bool met = zifran::bench::Bound(growth <= 1.15 && bytesPerKey <= 64, goal);
        state.SetLabel(std::string(goal) + (met ? ": met" : ": MISSED"));
    }
}
BENCHMARK(CheckGrowth)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A PGP directory for decryption: the ring of n keys with a recipient's and
// a signer's public keys at its end, the recipient's secret key (no pass
// phrase) as its secret ring, and messages of 1 KB (unsigned and signed by
// the signer, whose secret key stays elsewhere) and of 100 MB. Made once.
std::string decryptDir(int n)
{
    const std::string from = ringDir(n);
    const std::string dir = BenchDir() + "/rings/" + std::to_string(n) + "-decrypt/";
    if (fs::exists(dir + "done"))
        return dir;
    fs::remove_all(dir);
    fs::create_directories(dir + "r");
    fs::create_directories(dir + "s");
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    const std::string script =
        "set -e; cd '" + dir +
        "'; chmod 700 r s\n"
        "g() { h=$1; shift; gpg1 --homedir $h --no-options --batch --no-tty --quiet \"$@\"; }\n"
        "printf 'Key-Type: RSA\\nKey-Length: 2048\\nName-Real: Empfaenger\\nName-Email: "
        "empf@example.org\\n%%commit\\n' | g r --gen-key\n"
        "printf 'Key-Type: RSA\\nKey-Length: 2048\\nName-Real: Absender\\nName-Email: abs@example.org\\n%%commit\\n' | "
        "g s --gen-key\n"
        "g r --export empf@example.org > empf.pgp; g s --export abs@example.org > abs.pgp; g s --import empf.pgp\n"
        "head -c 1024 /dev/urandom | base64 -w 64 | head -c 1024 > brief1k.txt\n"
        "head -c 104857600 /dev/urandom > gross.bin\n"
        "g s --trust-model always -r empf@example.org -o brief1k.pgp -e brief1k.txt\n"
        "g s --trust-model always -r empf@example.org -u abs@example.org -o signiert1k.pgp -se brief1k.txt\n"
        "g s --trust-model always -r empf@example.org -o gross.pgp -e gross.bin\n"
        "g s --trust-model always -r empf@example.org -u abs@example.org -o grosssig.pgp -se gross.bin\n"
        "cat '" +
        from +
        "pubring.pgp' abs.pgp empf.pgp > pubring.pgp; cp r/secring.gpg secring.pgp\n"
        "rm -rf r s; touch done\n";
    std::ofstream(dir + "make.sh") << script;
    if (std::system(("bash '" + dir + "make.sh'").c_str()) != 0)
        throw std::runtime_error("making the decryption directory failed");
    return dir;
}

// -d of a 1 KB message: the stand-in against gpg1 on the whole ring.
void Decrypt(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const bool signedMessage = state.range(1) != 0;
    const std::string dir = decryptDir(keys);
    const std::string message = dir + (signedMessage ? "signiert1k.pgp" : "brief1k.pgp");
    Pair p;
    p.standIn = {message, "-o", dir + "aus.txt"};
    p.raw = with(gpg1(dir), {"--decrypt", "--output", dir + "aus.txt", "--", message});
    p.cleanup = dir + "aus.txt";
    p.checkStandIn = p.checkRaw = sameFile(p.cleanup, dir + "brief1k.txt");
    p.goal = keys <= 1000 ? 0.9 : keys >= 100000 ? 0.1 : 0.5;
    p.rounds = keys >= 100000 ? 5 : 11;
    compare(state, dir, p);
}
BENCHMARK(Decrypt)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 100 MB through -e and -d (unsigned and signed), at 1,000 keys.
void LargeFile(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const int what = static_cast<int>(state.range(1)); // 0 -e, 1 -d, 2 -d signed
    const std::string dir = decryptDir(keys);
    Pair p;
    if (what == 0) {
        p.standIn = {"-e", dir + "gross.bin", "empf@example.org", "-o", dir + "aus.pgp"};
        p.raw = with(gpg1(dir), {"--force-mdc", "--encrypt", "--recipient", "empf@example.org", "--output",
                                 dir + "aus.pgp", "--", dir + "gross.bin"});
        p.cleanup = dir + "aus.pgp";
        p.checkStandIn = p.checkRaw = both(encryptedTo(dir, p.cleanup, {fingerprint(dir, "empf@example.org")}),
                                           [=](const std::string&) -> std::string {
                                               return fs::file_size(p.cleanup) > fs::file_size(dir + "gross.bin")
                                                          ? ""
                                                          : p.cleanup + " is shorter than the plain file";
                                           });
    } else {
        const std::string message = dir + (what == 2 ? "grosssig.pgp" : "gross.pgp");
        p.standIn = {message, "-o", dir + "aus.bin"};
        p.raw = with(gpg1(dir), {"--decrypt", "--output", dir + "aus.bin", "--", message});
        p.cleanup = dir + "aus.bin";
        p.checkStandIn = p.checkRaw = sameFile(p.cleanup, dir + "gross.bin");
    }
    p.goal = 1.02;
    p.cpuGoal = true;
    p.rounds = 7;
    compare(state, dir, p);
}
BENCHMARK(LargeFile)->Args({1000, 0})->Args({1000, 1})->Args({1000, 2})->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

// -ka of a key file and -kr of a key, each on a fresh copy of the ring.
void AddRemove(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    const bool remove = state.range(1) != 0;
    const std::string from = ringDir(keys);
    const std::string dir = BenchDir() + "/rings/" + std::to_string(keys) + "-change/";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    const std::string keyFile = decryptDir(keys) + "abs.pgp";
    std::ofstream(dir + "ja.txt") << "y\ny\n";
    Pair p;
    p.prepare = [=] {
        fs::copy_file(from + "pubring.pgp", dir + "pubring.pgp", fs::copy_options::overwrite_existing);
        fs::remove(dir + "pubring.pgp~");
        fs::remove(dir + "pubring.bak");
    };
    // Afterwards the ring lists the key, or no longer does.
    const auto listed = [=](const std::string& who, bool wanted) -> Verify {
        return [=](const std::string&) -> std::string {
            const Run r = RunProgram(with(gpg1(dir), {"--list-keys", who}), dir, dir);
            return (r.exitCode == 0) == wanted ? "" : who + (wanted ? " is not in the ring" : " is still in the ring");
        };
    };
    if (remove) {
        p.standIn = {"-kr", user(keys / 2)};
        p.raw = with(gpg1(dir), {"--batch", "--yes", "--delete-key", fingerprint(from, user(keys / 2))});
        p.checkStandIn = p.checkRaw = listed(user(keys / 2) + "@example.org", false);
    } else {
        p.standIn = {"-ka", keyFile};
        p.raw = with(gpg1(dir), {"--import", keyFile});
        p.checkStandIn = p.checkRaw = listed("abs@example.org", true);
    }
    p.input = dir + "ja.txt";
    p.goal = 1.05;
    p.rounds = keys >= 100000 ? 5 : 11;
    compare(state, dir, p);
}
BENCHMARK(AddRemove)
    ->ArgsProduct({{1000, 100000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
