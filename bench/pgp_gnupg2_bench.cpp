// The stand-in on a GnuPG 2 directory against plain gpg doing the same work
// in the same home, run alternately (paired, medians): -e of 1 KB to the
// demo key's cv25519 subkey, and -kv. Each case runs twice: the run alone in
// the directory with no agent, and beside a live command that holds the
// directory and keeps its agent running. The directory is made once into the
// build tree by setup-pgp-dir --demo.
#include "bench_check.h"
#include "program_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using zifran::bench::BenchDir;
using zifran::bench::Median;
using zifran::bench::PairedRatio;
using zifran::bench::Run;
using zifran::bench::RunProgram;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The GnuPG 2 PGP directory with the demo key pair (pass phrase "demo") and
// a file of 1 KB, made once.
std::string demoDir()
{
    const std::string dir = BenchDir() + "/rings/gnupg2-demo/";
    if (!fs::exists(dir + "brief1k.txt")) {
        fs::remove_all(dir);
        const std::string setup = ZIFRAN_BIN_DIR "/setup-pgp-dir '" + dir + "' --engine gnupg2 --demo >/dev/null";
        if (std::system(setup.c_str()) != 0)
            throw std::runtime_error("setup-pgp-dir failed for " + dir);
        std::string text;
        for (int i = 0; text.size() < 1024; ++i)
            text += "Zeile " + std::to_string(i) + " des Briefes an die Demo.\n";
        text.resize(1024);
        std::ofstream(dir + "brief1k.txt", std::ios::binary) << text;
    }
    return dir;
}

// gpg as the stand-in runs it, on the directory's home and ring.
std::vector<std::string> gpg(const std::string& dir, const std::vector<std::string>& more)
{
    std::vector<std::string> a{"gpg",
                               "--homedir",
                               dir + "gnupg2",
                               "--no-options",
                               "--no-default-keyring",
                               "--keyring",
                               dir + "pubring.pgp",
                               "--pinentry-mode",
                               "loopback",
                               "--no-greeting",
                               "--no-permission-warning",
                               "--no-auto-check-trustdb",
                               "--trust-model",
                               "always",
                               "--no-tty",
                               "--batch"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

void stopAgent(const std::string& dir)
{
    RunProgram({"gpgconf", "--homedir", dir + "gnupg2", "--kill", "gpg-agent"}, dir, dir);
}

// The demo key's subkey for encryption, as gpg names it in a message: its long key ID.
std::string encryptionSubkey(const std::string& dir)
{
    const std::string out = BenchDir() + "/gnupg2-keys.txt";
    RunProgram(gpg(dir, {"--with-colons", "--list-keys", "demo@zifran.example"}), dir, dir, out);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("sub:", 0) == 0 && line.find(":cv25519:") != std::string::npos) {
            std::size_t at = 0;
            for (int i = 0; i < 4; ++i)
                at = line.find(':', at) + 1;
            return line.substr(at, 16);
        }
    throw std::runtime_error("no cv25519 subkey of the demo key in " + dir);
}

// What a run must have done: "" when it did, else what is wrong.
using Verify = std::function<std::string(const std::string& output)>;

// The message is encrypted to exactly that subkey and decrypts to the plain file.
Verify encryptedTo(const std::string& dir, const std::string& message, const std::string& subkey)
{
    return [=](const std::string&) -> std::string {
        const std::string packets = BenchDir() + "/gnupg2-packets.txt";
        RunProgram(gpg(dir, {"--list-only", "--list-packets", message}), dir, dir, packets);
        const std::string listed = readAll(packets);
        std::size_t keys = 0;
        for (std::size_t at = 0; (at = listed.find(":pubkey enc packet:", at)) != std::string::npos; ++at)
            ++keys;
        if (keys != 1 || listed.find("keyid " + subkey) == std::string::npos)
            return message + " is not encrypted to the demo key's subkey " + subkey + " alone";
        const std::string plain = BenchDir() + "/gnupg2-plain.txt";
        const Run r = RunProgram(gpg(dir, {"--passphrase", "demo", "--decrypt", message}), dir, dir, plain);
        if (r.exitCode != 0 || readAll(plain) != readAll(dir + "brief1k.txt"))
            return message + " does not decrypt to the 1 KB";
        return "";
    };
}

Verify holds(const std::string& text)
{
    return [=](const std::string& output) -> std::string {
        return readAll(output).find(text) != std::string::npos ? "" : "no '" + text + "' in the output";
    };
}

struct Pair {
    std::vector<std::string> standIn; // arguments after the program
    std::vector<std::string> raw;
    Verify checkStandIn, checkRaw;
    std::string cleanup; // a file either writes, removed before each run
    double goal = 1.1;
    int rounds = 21;
    bool floor = false; // also time gpg started by a program that does nothing else
};

// A live command in the directory: it holds the directory's lock as a
// reader and keeps the agent running; every run is then one among others.
class LiveCommand {
public:
    explicit LiveCommand(const std::string& dir) : m_dir(dir)
    {
        m_fd = ::open((dir + ".zifran-pgp.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0 || ::flock(m_fd, LOCK_SH) != 0)
            throw std::runtime_error("cannot hold the lock of " + dir);
        RunProgram({"gpgconf", "--homedir", dir + "gnupg2", "--launch", "gpg-agent"}, dir, dir);
    }
    ~LiveCommand()
    {
        ::close(m_fd);
        stopAgent(m_dir);
    }
    LiveCommand(const LiveCommand&) = delete;
    LiveCommand& operator=(const LiveCommand&) = delete;

private:
    std::string m_dir;
    int m_fd = -1;
};

// Stand-in and gpg alternately, `rounds` times each. live: beside a live
// command with the agent running; else alone, with no agent before either
// side (a check that started one stops it again).
void compare(benchmark::State& state, const std::string& dir, const Pair& p, bool live)
{
    const std::string standIn = ZIFRAN_BIN_DIR "/zifran-pgp";
    const std::string output = BenchDir() + "/gnupg2-output.txt";
    stopAgent(dir);
    for (auto _ : state) {
        std::unique_ptr<LiveCommand> command = live ? std::make_unique<LiveCommand>(dir) : nullptr;
        std::vector<double> ours, theirs, ourCpu, theirCpu, least, leastCpu;
        const auto side = [&](const std::vector<std::string>& argv, const Verify& check, const char* who,
                              std::vector<double>& times, std::vector<double>& cpu) {
            if (!p.cleanup.empty())
                fs::remove(p.cleanup);
            const Run r = RunProgram(argv, dir, dir, output);
            if (!zifran::bench::Require(state, r.exitCode == 0,
                                        std::string(who) + " exited with " + std::to_string(r.exitCode)))
                return false;
            const std::string why = check(output);
            if (!live)
                stopAgent(dir);
            if (!zifran::bench::Require(state, why.empty(), std::string(who) + ": " + why))
                return false;
            times.push_back(r.seconds);
            cpu.push_back(r.cpuSeconds);
            return true;
        };
        std::vector<std::string> ourArgs{standIn};
        ourArgs.insert(ourArgs.end(), p.standIn.begin(), p.standIn.end());
        std::vector<std::string> startOnly{ZIFRAN_START_ONLY};
        startOnly.insert(startOnly.end(), p.raw.begin(), p.raw.end());
        for (int i = 0; i < p.rounds; ++i)
            if (!side(ourArgs, p.checkStandIn, "the stand-in", ours, ourCpu) ||
                !side(p.raw, p.checkRaw, "gpg", theirs, theirCpu) ||
                (p.floor && !side(startOnly, p.checkRaw, "gpg by start_only", least, leastCpu)))
                return;
        const double t = Median(ours);
        const double ratio = PairedRatio(ours, theirs);
        const double cpuRatio = PairedRatio(ourCpu, theirCpu);
        state.SetIterationTime(t);
        state.counters["standin_s"] = t;
        state.counters["gpg_s"] = Median(theirs);
        state.counters["ratio"] = ratio;
        state.counters["cpu_ratio"] = cpuRatio;
        char goal[128];
        std::snprintf(goal, sizeof goal, "%s: ratio %.3f (CPU %.3f), goal <= %.2f",
                      live ? "beside a live command" : "alone", ratio, cpuRatio, p.goal);
        const bool met = zifran::bench::Bound(ratio <= p.goal, goal);
        std::string label = std::string(goal) + (met ? ": met" : ": MISSED");
        if (p.floor) {
            const double floor = PairedRatio(least, theirs);
            state.counters["start_only_ratio"] = floor;
            char text[96];
            std::snprintf(text, sizeof text, "; a program that only starts gpg: %.3f", floor);
            label += text;
        }
        state.SetLabel(label);
    }
}

void EncryptGnuPG2(benchmark::State& state)
{
    const std::string dir = demoDir();
    const std::string subkey = encryptionSubkey(dir);
    Pair p;
    p.cleanup = dir + "brief1k.pgp";
    p.standIn = {"-e", dir + "brief1k.txt", "demo", "-o", p.cleanup};
    p.raw = gpg(dir, {"--status-fd", "2", "--force-mdc", "--encrypt", "--recipient", "demo@zifran.example", "--output",
                      p.cleanup, "--", dir + "brief1k.txt"});
    p.checkStandIn = p.checkRaw = encryptedTo(dir, p.cleanup, subkey);
    p.floor = true;
    compare(state, dir, p, state.range(0) != 0);
}
BENCHMARK(EncryptGnuPG2)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// -kv of the directory's ring against gpg's listing of it.
void ViewGnuPG2(benchmark::State& state)
{
    const std::string dir = demoDir();
    Pair p;
    p.standIn = {"-kv"};
    p.raw = gpg(dir, {"--list-keys"});
    p.checkStandIn = holds("1 matching key found.");
    p.checkRaw = holds("Zifran Demo <demo@zifran.example>");
    compare(state, dir, p, state.range(0) != 0);
}
BENCHMARK(ViewGnuPG2)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
