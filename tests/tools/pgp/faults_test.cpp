// Faults that lose data, tried for real with gpg1: full disks, cut messages,
// outputs that name their input, kill -9, permissions and odd PGP directories.
#include "standin_harness.h"
#include "support/sanitizers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

using zifran::test::fileExists;
using zifran::test::readBytes;
namespace stdfs = std::filesystem;

const std::string kText = "Lieber Jörg,\nGrüße aus Köln.\n";

std::string randomBytes(std::size_t n)
{
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 4) {
        const std::uint32_t v = gen();
        for (std::size_t k = 0; k < 4 && i + k < n; ++k)
            s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

RunOptions pass(const std::string& phrase, std::optional<std::string> answers = std::nullopt)
{
    RunOptions o;
    o.passFd = phrase + "\n";
    o.stdinText = std::move(answers);
    return o;
}

// `name` in the directory: the bytes encrypted to Bernd by gpg1 itself,
// uncompressed, with or without integrity check (MDC).
void encryptForBernd(const PgpDir& d, const std::string& name, const std::string& bytes, bool mdc)
{
    const std::string plain = d.write(name + ".klar", bytes);
    const Outcome r =
        Gpg1(d.path(), {"--batch", "--yes", "--trust-model", "always", "--compress-algo", "none",
                        mdc ? "--force-mdc" : "--disable-mdc", "--recipient", Keys::get().key("bernd").fingerprint,
                        "--output", d.path() + name, "--encrypt", plain});
    stdfs::remove(plain);
    if (r.exitCode != 0)
        throw std::runtime_error("gpg1 could not encrypt: " + r.err);
}

// A tmpfs of its own at `dir` when the tests may mount one (as root where
// the system allows it); unmounted at scope end.
class Tmpfs {
public:
    Tmpfs(const std::string& dir, const std::string& size) : m_dir(dir)
    {
        stdfs::create_directories(dir);
        m_mounted = ::geteuid() == 0 &&
                    ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_dir;
    bool m_mounted = false;
};

// A directory on another file system than /tmp: a tmpfs mounted for the
// test, else one in /dev/shm when that is another file system.
class ForeignDir {
public:
    explicit ForeignDir(const std::string& mountPoint) : m_tmpfs(mountPoint, "64m")
    {
        if (m_tmpfs.mounted()) {
            m_path = mountPoint + "/";
            return;
        }
        struct stat shm, tmp;
        char templ[] = "/dev/shm/zifran-XXXXXX";
        if (::stat("/dev/shm", &shm) == 0 && ::stat("/tmp", &tmp) == 0 && shm.st_dev != tmp.st_dev &&
            ::mkdtemp(templ)) {
            m_path = std::string(templ) + "/";
            m_own = true;
        }
    }
    ~ForeignDir()
    {
        std::error_code ec;
        if (m_own)
            stdfs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; } // empty: none to be had

private:
    Tmpfs m_tmpfs;
    std::string m_path;
    bool m_own = false;
};

std::vector<std::string> workFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".zifran-pgp-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Running gpg1 processes working on this PGP directory.
int gpg1RunningOn(const std::string& pgpDir)
{
    const std::string home = pgpDir.substr(0, pgpDir.size() - 1);
    int count = 0;
    for (const auto& entry : stdfs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string cmdline = readBytes(entry.path().string() + "/cmdline");
        std::vector<std::string> args;
        for (std::size_t start = 0; start < cmdline.size();) {
            const std::size_t end = cmdline.find('\0', start);
            args.push_back(cmdline.substr(start, end - start));
            start = end == std::string::npos ? cmdline.size() : end + 1;
        }
        if (!args.empty() && args[0].ends_with("gpg1") && std::find(args.begin(), args.end(), home) != args.end())
            ++count;
    }
    return count;
}

// A failed -d or -e writes nothing and keeps the file it would have
// replaced; a new output that does not fit leaves no file either.
struct FailedOutput {
    const char* name;
    std::vector<std::string> command; // before "-o target"
    const char* target;
    bool replaces; // the target holds "alt" before the run
    std::vector<std::string> extraArgs;
    bool fullTmpfs; // the target lies on a small tmpfs (skipped where none can be mounted)
    std::optional<rlim_t> fileSizeLimit;
    int exitCode;
    const char* message;
};

class OutputFails : public testing::TestWithParam<FailedOutput> {};

const std::vector<std::string> kDecrypt{"ganz.pgp"};
const std::vector<std::string> kEncrypt{"-e", "ganz.bin", "bernd"};

TEST_P(OutputFails, KeepsTheOldFileAndLeavesNoWorkFile)
{
    const FailedOutput& f = GetParam();
    PgpDir d;
    // Too small for the output, as a disk near its end.
    Tmpfs full(d.path() + "voll", "256k");
    if (f.fullTmpfs && !full.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit rows stand in";
    // 600,000 bytes with integrity check; 2,000,000 without, cut to 1,000,000.
    encryptForBernd(d, "ganz.pgp", randomBytes(600000), true);
    encryptForBernd(d, "gekuerzt.pgp", randomBytes(2000000), false);
    stdfs::resize_file(d.path() + "gekuerzt.pgp", 1000000);
    d.write("ganz.bin", randomBytes(600000));
    if (f.replaces)
        d.write(f.target, "alt");

    std::vector<std::string> args = f.command;
    args.insert(args.end(), {"-o", f.target});
    args.insert(args.end(), f.extraArgs.begin(), f.extraArgs.end());
    RunOptions o = pass("bernd", "y\n"); // yes, should the overwrite question come
    o.fileSizeLimit = f.fileSizeLimit;
    const Outcome r = d.pgp(args, o);
    EXPECT_EQ(r.exitCode, f.exitCode) << r.err;
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    // -d settles the output's name only when gpg1 is done: a failure asks nothing.
    if (f.command != kEncrypt) {
        EXPECT_EQ(r.err.find("Overwrite"), std::string::npos) << r.err;
    }
    if (f.replaces)
        EXPECT_TRUE(readBytes(d.path() + f.target) == "alt") << stdfs::file_size(d.path() + f.target) << " bytes";
    else
        EXPECT_FALSE(fileExists(d.path() + f.target));
    EXPECT_EQ(workFilesIn(d.path()), std::vector<std::string>{});
}

const FailedOutput kFailedOutputs[] = {
    {"full_disk",
     kDecrypt,
     "voll/b",
     true,
     {},
     true,
     std::nullopt,
     3,
     "Cannot write 'voll/b': No space left on device"},
    {"full_disk_new_file",
     kDecrypt,
     "voll/b",
     false,
     {},
     true,
     std::nullopt,
     3,
     "Cannot write 'voll/b': No space left on device"},
    {"encrypt_full_disk_new_file",
     kEncrypt,
     "voll/b",
     false,
     {},
     true,
     std::nullopt,
     3,
     "Cannot write 'voll/b': No space left on device"},
    {"file_size_limit", kDecrypt, "b", true, {}, false, 300000, 3, "Cannot write 'b': File too large"},
    {"file_size_limit_new_file", kDecrypt, "b", false, {}, false, 300000, 3, "Cannot write 'b': File too large"},
    {"encrypt_file_size_limit", kEncrypt, "b", true, {}, false, 300000, 3, "Cannot write 'b': File too large"},
    {"encrypt_file_size_limit_new_file",
     kEncrypt,
     "b",
     false,
     {},
     false,
     300000,
     3,
     "Cannot write 'b': File too large"},
    {"file_size_limit_german",
     kDecrypt,
     "b",
     true,
     {"+language=de"},
     false,
     300000,
     3,
     "'b' kann nicht geschrieben werden: File too large"},
    {"truncated_without_mdc",
     {"gekuerzt.pgp"},
     "b",
     true,
     {},
     false,
     std::nullopt,
     32,
     "gpg stopped with an error before the end of 'gekuerzt.pgp' (exit code 2)"},
    {"truncated_without_mdc_german",
     {"gekuerzt.pgp"},
     "b",
     true,
     {"+language=de"},
     false,
     std::nullopt,
     32,
     "gpg brach vor dem Ende von 'gekuerzt.pgp' mit einem Fehler ab"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputFails, testing::ValuesIn(kFailedOutputs),
                         [](const testing::TestParamInfo<FailedOutput>& row) { return row.param.name; });

// Every way of naming the input as the output is refused before anything is
// written or wiped.
// A small message that inflates far beyond its size stops before its disk is
// full, and says how to allow more; a message that fits is decrypted there.
TEST(InflatingMessage, StopsBeforeTheDiskIsFull)
{
    PgpDir d;
    const std::string small = d.path() + "klein";
    Tmpfs tmpfs(small, "32m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    for (const auto& [name, size] : {std::pair<std::string, std::size_t>{"bombe", 64u << 20}, {"brief", 1u << 20}}) {
        const std::string plain = d.write(name + ".klar", std::string(size, '\0'));
        const Outcome made = Gpg1(d.path(), {"--batch", "--yes", "--trust-model", "always", "--compress-algo", "zlib",
                                             "-z", "9", "--recipient", Keys::get().key("bernd").fingerprint, "--output",
                                             d.path() + name + ".pgp", "--encrypt", plain});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        stdfs::remove(plain);
    }
    EXPECT_LT(stdfs::file_size(d.path() + "bombe.pgp"), 1u << 20);
    const Outcome r = d.pgp({"bombe.pgp", "-o", "klein/aus"}, pass("bernd"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("Stopped: the output would leave less room on its disk than KEEPFREE"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(small + "/aus"));
    EXPECT_EQ(workFilesIn(small), std::vector<std::string>{});
    const Outcome fits = d.pgp({"brief.pgp", "-o", "klein/brief"}, pass("bernd"));
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(stdfs::file_size(small + "/brief"), 1u << 20);
}

TEST(OutputIsInput, RefusedWithoutTouchingAnything)
{
    PgpDir d;
    d.write("notes.pgp", "only copy");
    d.write("n2.txt", "n2");
    stdfs::create_symlink("n2.txt", d.path() + "verweis");
    stdfs::create_hard_link(d.path() + "n2.txt", d.path() + "hart.pgp");
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "bernd"}).exitCode, 0);
    // A message whose stored name is its own file name.
    d.write("geheim", kText);
    ASSERT_EQ(d.pgp({"-e", "geheim", "bernd"}).exitCode, 0);
    stdfs::rename(d.path() + "geheim.pgp", d.path() + "geheim");

    const std::vector<std::string> kept{"notes.pgp", "n2.txt", "brief.txt", "brief.pgp", "geheim", "pubring.pgp"};
    std::map<std::string, std::string> before;
    for (const std::string& name : kept)
        before[name] = readBytes(d.path() + name);
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& entry : stdfs::directory_iterator(d.path()))
            if (const std::string n = entry.path().filename().string(); n != "random_seed" && n != "trustdb.gpg")
                out.insert(n);
        return out;
    };
    const std::set<std::string> namesBefore = names();

    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* reported;
    } rows[] = {
        {"encrypt_onto_itself", {"-ew", "notes.pgp", "bernd"}, "notes.pgp"},
        {"output_option_names_input", {"-ew", "n2.txt", "bernd", "-o", "n2.txt"}, "n2.txt"},
        {"other_letter_case", {"-ew", "n2.txt", "bernd", "-o", "N2.TXT"}, "n2.txt"},
        {"symbolic_link", {"-ew", "n2.txt", "bernd", "-o", "verweis"}, "verweis"},
        {"hard_link", {"-ew", "n2.txt", "bernd", "-o", "hart.pgp"}, "hart.pgp"},
        {"decrypt_onto_itself", {"brief.pgp", "-o", "Brief.PGP"}, "brief.pgp"},
        {"stored_name_is_the_input", {"-p", "geheim"}, "geheim"},
        {"key_file_is_the_ring", {"-kx", "bernd", "pubring.pgp"}, "pubring.pgp"},
    };
    for (const auto& row : rows) {
        // The yes would be taken by an overwrite question; none may come.
        const Outcome r = d.pgp(row.args, pass("bernd", "y\n"));
        EXPECT_EQ(r.exitCode, 3) << row.name << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("'") + row.reported + "' is the input file; the output cannot replace it."),
                  std::string::npos)
            << row.name << "\n"
            << r.err;
        for (const std::string& name : kept)
            EXPECT_EQ(readBytes(d.path() + name), before[name]) << row.name << ": " << name;
        EXPECT_EQ(names(), namesBefore) << row.name;
    }

    // A typed new name that is the input is refused, and the next one taken.
    d.write("brief", "alt");
    const Outcome r = d.pgp({"brief.pgp"}, pass("bernd", "n\nBRIEF.pgp\nneu\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(d.path() + "neu"), kText);
    EXPECT_EQ(readBytes(d.path() + "brief.pgp"), before["brief.pgp"]);
    EXPECT_EQ(readBytes(d.path() + "brief"), "alt");
}

// A replaced file keeps its mode and owner; a new decrypted file, and a
// signed-only one from a private input, is its owner's only; other new
// files follow the umask.
TEST(OutputMode, KeptOnReplaceSecretWhenDecrypted)
{
    PgpDir d;
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "bernd"}).exitCode, 0);
    stdfs::remove(d.path() + "brief.txt");
    d.write("plain.txt", kText);
    ::chmod(d.write("privat.txt", kText).c_str(), 0600);
    const bool root = ::geteuid() == 0;

    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        std::optional<mode_t> existing; // the output exists with this mode (owned by nobody as root)
        mode_t umask;
        mode_t expected;
    } rows[] = {
        {"decrypt_replaces_0600", {"brief.pgp", "-o", "secret.txt"}, "secret.txt", 0600, 022, 0600},
        {"stored_name_replaces_0640", {"-p", "brief.pgp"}, "brief.txt", 0640, 022, 0640},
        {"decrypt_new_file", {"brief.pgp"}, "brief", std::nullopt, 0, 0600},
        {"eyes_only_saved", {"-m", "brief.pgp"}, "brief", std::nullopt, 022, 0600},
        {"encrypt_new_file", {"-e", "plain.txt", "bernd"}, "plain.pgp", std::nullopt, 022, 0644},
        {"encrypt_new_file_umask_027", {"-e", "plain.txt", "bernd"}, "plain.pgp", std::nullopt, 027, 0640},
        {"encrypt_replaces_0604", {"-e", "plain.txt", "bernd"}, "plain.pgp", 0604, 022, 0604},
        {"key_file_new", {"-kx", "bernd", "schluessel"}, "schluessel.pgp", std::nullopt, 002, 0664},
        // Signed only, the output shows the input's text: no more readable than a private input.
        {"clear_signed_private_input", {"-sta", "privat.txt", "-u", "bernd"}, "privat.asc", std::nullopt, 022, 0600},
        {"signed_private_input", {"-s", "privat.txt", "-u", "bernd"}, "privat.pgp", std::nullopt, 022, 0600},
        {"clear_signed_public_input", {"-sta", "plain.txt", "-u", "bernd"}, "plain.asc", std::nullopt, 022, 0644},
        {"encrypt_private_input", {"-ea", "privat.txt", "bernd"}, "privat.asc", std::nullopt, 022, 0644},
    };
    for (const auto& row : rows) {
        const std::string out = d.path() + row.output;
        if (row.existing) {
            d.write(row.output, "alt");
            ::chmod(out.c_str(), *row.existing);
            GiveToNobody(out);
        }
        RunOptions o = pass("bernd", "y\n");
        o.umask = row.umask;
        const Outcome r = d.pgp(row.args, o);
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        EXPECT_NE(readBytes(out), "alt") << row.name;
        EXPECT_EQ(modeOf(out), row.expected) << row.name << std::oct << " got 0" << modeOf(out);
        if (row.existing && root) {
            struct stat st {};
            ::stat(out.c_str(), &st);
            EXPECT_EQ(st.st_uid, 65534u) << row.name;
            EXPECT_EQ(st.st_gid, 65534u) << row.name;
        }
        stdfs::remove(out);
    }
    EXPECT_TRUE(d.workFiles().empty());
}

// The output lands on another file system: by -o, or as the new name typed
// after "Overwrite? No".
TEST(OutputElsewhere, AnotherFileSystemOrDirectory)
{
    PgpDir d;
    ForeignDir other(d.path() + "fremd");
    if (other.path().empty())
        GTEST_SKIP() << "no second file system (no tmpfs mount, /dev/shm on the same)";
    d.write("brief.txt", kText);
    ASSERT_EQ(d.pgp({"-e", "brief.txt", "bernd"}).exitCode, 0);
    d.write("brief", "alt");
    d.dir().mkdir("unter");
    const std::string o = other.path();

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string answers;
        std::string output;
        bool plain; // the output is the decrypted text
    } rows[] = {
        {"new_name_after_no", {"brief.pgp"}, "n\n" + o + "brief\n", o + "brief", true},
        {"output_option", {"brief.pgp", "-o", o + "b2"}, "", o + "b2", true},
        {"encrypt_output_option", {"-e", "brief.txt", "bernd", "-o", o + "brief.pgp"}, "", o + "brief.pgp", false},
        {"other_directory_same_file_system", {"brief.pgp"}, "n\nunter/brief\n", d.path() + "unter/brief", true},
    };
    for (const auto& row : rows) {
        const Outcome r = d.pgp(row.args, pass("bernd", row.answers));
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        if (row.plain) {
            EXPECT_EQ(readBytes(row.output), kText) << row.name;
            EXPECT_EQ(modeOf(row.output), 0600u) << row.name;
        } else {
            EXPECT_EQ(d.pgp({row.output, "-o", "zurueck"}, pass("bernd")).exitCode, 0) << row.name;
            EXPECT_EQ(readBytes(d.path() + "zurueck"), kText) << row.name;
            stdfs::remove(d.path() + "zurueck");
        }
        EXPECT_EQ(readBytes(d.path() + "brief"), "alt") << row.name;
        EXPECT_EQ(workFilesIn(d.path()), std::vector<std::string>{}) << row.name;
        EXPECT_EQ(workFilesIn(o), std::vector<std::string>{}) << row.name;
    }
}

// kill -9 in the middle of a 50 MB decryption in a directory of its own:
// gpg1 ends with the stand-in, and the next run, started anywhere, removes
// the plaintext work file and says so, but not one that a live process
// holds, nor a user's file of a similar name; GnuPG 2's lock files of a
// dead run go too.
TEST(KilledRun, GpgEndsAndTheNextRunRemovesTheWorkFile)
{
    PgpDir d;
    const std::string post = d.path() + "post/";
    stdfs::create_directory(post);
    encryptForBernd(d, "post/gross.pgp", randomBytes(50 << 20), true);
    RunOptions o = pass("bernd");
    o.cwd = post;
    const Started run = d.startPgp({"gross.pgp"}, o);

    std::string workFile;
    for (int i = 0; i < 20000 && workFile.empty(); ++i) {
        for (const std::string& f : workFilesIn(post))
            if (stdfs::file_size(f) >= (1 << 20))
                workFile = f;
        if (workFile.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(workFile.empty()) << "no work file grew";
    EXPECT_EQ(gpg1RunningOn(d.path()), 1);
    // The pass phrase it read, and the copy it handed gpg1, lie in locked
    // memory (AddressSanitizer turns mlock into a no-op).
    if (!zifran::test::kUnderAddressSanitizer) {
        const std::string procStatus = readBytes("/proc/" + std::to_string(run.pid) + "/status");
        const std::size_t locked = procStatus.find("VmLck:");
        ASSERT_NE(locked, std::string::npos);
        EXPECT_GT(std::stol(procStatus.substr(locked + 6)), 0) << procStatus.substr(locked, 30);
    }
    ::kill(run.pid, SIGKILL);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (int fd : {run.in, run.out, run.err})
        ::close(fd);
    for (int i = 0; i < 500 && gpg1RunningOn(d.path()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gpg1RunningOn(d.path()), 0);
    // Nothing wrote on after the kill: the plaintext is not all there.
    ASSERT_TRUE(fileExists(workFile));
    EXPECT_LT(stdfs::file_size(workFile), 50u << 20);
    EXPECT_FALSE(fileExists(post + "gross"));

    // A live run's files stay even unlocked (gpg renamed its copy there);
    // gpg's files of the dead run go with it.
    const std::string live = ".zifran-pgp-" + std::to_string(::getpid()) + "-lebend";
    const std::string held = d.write(live, "live");
    const std::string heldTmp = d.write(live + ".tmp", "live");
    const std::string deadTmp = d.write(".zifran-pgp-" + std::to_string(run.pid) + "-totxyz.tmp", "dead");
    const std::string users = d.write(".zifran-pgp-notiz", "mine");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string deadLock = d.write(".#lk0x55f1ca844190." + std::string(host) + "." + std::to_string(run.pid), "");
    const std::string liveLock =
        d.write(".#lk0x55f1ca844190." + std::string(host) + "." + std::to_string(::getpid()), "");

    zifran::test::TempDir elsewhere;
    RunOptions there;
    there.cwd = elsewhere.path();
    const Outcome next = d.pgp({"-kv"}, there);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_NE(next.err.find("Removed '" + workFile + "', which an interrupted PGP command left behind."),
              std::string::npos)
        << next.err;
    EXPECT_FALSE(fileExists(workFile));
    EXPECT_FALSE(fileExists(deadTmp));
    EXPECT_FALSE(fileExists(deadLock));
    EXPECT_TRUE(fileExists(liveLock));
    EXPECT_TRUE(fileExists(held));
    EXPECT_TRUE(fileExists(heldTmp));
    EXPECT_TRUE(fileExists(users));
}

// Ctrl-\ (SIGQUIT) on the terminal while the stand-in waits for a pass
// phrase, with core files allowed: no core file is written.
TEST(KilledRun, QuitLeavesNoCoreFile)
{
    PgpDir d;
    encryptForBernd(d, "brief.pgp", kText, true);
    const TerminalRun r = RunOnTerminal(d, {"brief.pgp"}, {{"Enter pass phrase", "\x1c"}}, true);
    EXPECT_EQ(r.signal, SIGQUIT) << r.seen;
    EXPECT_FALSE(r.coreDumped);
    for (const auto& entry : stdfs::directory_iterator(d.path()))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

// Messages that say what is wrong.
struct MessageCase {
    const char* name;
    std::function<void(const PgpDir&, RunOptions&)> setup;
    std::vector<std::string> args;
    int exitCode;
    const char* message; // found exactly once on standard error
    // The key listings' errors go where their listing goes, as the old program's did.
    bool onStandardOutput = false;
};

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, SayWhatIsWrong)
{
    const MessageCase& m = GetParam();
    PgpDir d;
    RunOptions o;
    m.setup(d, o);
    const Outcome r = d.pgp(m.args, o);
    EXPECT_EQ(r.exitCode, m.exitCode) << r.err;
    const std::string& said = m.onStandardOutput ? r.out : r.err;
    const std::size_t at = said.find(m.message);
    EXPECT_NE(at, std::string::npos) << r.out << r.err;
    EXPECT_EQ(said.find(m.message, at + 1), std::string::npos) << said;
    EXPECT_EQ((m.onStandardOutput ? r.err : r.out).find(m.message), std::string::npos) << r.out << r.err;
}

void pgpPathIsAFile(const PgpDir& d, RunOptions& o)
{
    o.env["PGPPATH"] = d.path() + "pubring.pgp";
}

void ringIsADirectory(const PgpDir& d, RunOptions&)
{
    stdfs::remove(d.path() + "pubring.pgp");
    d.dir().mkdir("pubring.pgp");
}

const MessageCase kMessages[] = {
    {"pgppath_is_a_file", pgpPathIsAFile, {"-kv"}, 3, "pubring.pgp' is a file, not a directory."},
    {"pgppath_is_a_file_german",
     pgpPathIsAFile,
     {"+language=de", "-kv"},
     3,
     "pubring.pgp' ist eine Datei, kein Verzeichnis."},
    {"ring_is_a_directory", ringIsADirectory, {"-kv"}, 2, "pubring.pgp' is a directory, not a file.", true},
    {"ring_is_a_directory_on_check", ringIsADirectory, {"-kc"}, 2, "pubring.pgp' is a directory, not a file.", true},
    {"ring_is_a_directory_on_decrypt",
     [](const PgpDir& d, RunOptions& o) {
         ringIsADirectory(d, o);
         d.write("irgendwas.pgp", "x");
     },
     {"irgendwas.pgp"},
     3,
     "pubring.pgp' is a directory, not a file."},
    {"lone_plus", [](const PgpDir&, RunOptions&) {}, {"+", "-kv"}, 5, "'+' is no setting (write +keyword=value)."},
    {"config_is_a_directory",
     [](const PgpDir& d, RunOptions&) { d.dir().mkdir("config.txt"); },
     {"-kv"},
     0,
     "config.txt' (a directory); its settings are not used."},
    {"config_unreadable",
     [](const PgpDir& d, RunOptions& o) {
         d.config("LANGUAGE = de\r\n");
         ::chmod((d.path() + "config.txt").c_str(), 0);
         GiveToNobody(d.path());
         o.unprivileged = true;
     },
     {"-kv"},
     0,
     "config.txt' (Permission denied); its settings are not used."},
};

INSTANTIATE_TEST_SUITE_P(Cases, Messages, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<MessageCase>& row) { return row.param.name; });

// The copy gpg wrote is read while gpg still runs; a copy damaged in place
// after that (same size, its second half zeros) must not take the ring's place.
TEST(RingChanges, ACopyChangedAfterGpgWroteItIsReadAgain)
{
    PgpDir from;
    ASSERT_EQ(from.pgp({"-kxa", "carl", "carl.asc"}).exitCode, 0);
    PgpDir d;
    const Outcome removed = d.pgp({"-kr", "carl"}, [] {
        RunOptions o;
        o.stdinText = "y\ny\n";
        return o;
    }());
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    d.write("carl.asc", readBytes(from.path() + "carl.asc"));
    zifran::test::TempDir bin("zifran-gpg1-late");
    const std::string wrapper = bin.write("gpg1", R"(#!/bin/bash
ring=
for ((i = 1; i < $#; i++)); do [ "${!i}" = --keyring ] && { j=$((i + 1)); ring=${!j}; }; done
/usr/bin/gpg1 "$@"
rc=$?
sleep 0.3
size=$(stat -c %s "$ring")
dd if=/dev/zero of="$ring" bs=1 seek=$((size / 2)) count=$((size - size / 2)) conv=notrunc status=none
exit $rc
)");
    ::chmod(wrapper.c_str(), 0755);
    const std::string before = readBytes(d.path() + "pubring.pgp");
    RunOptions o;
    o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
    const Outcome r = d.pgp({"-ka", "carl.asc"}, o);
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == before);
    EXPECT_TRUE(d.workFiles().empty());
    EXPECT_EQ(d.pgp({"-ka", "carl.asc"}).exitCode, 0);
    EXPECT_EQ(d.pgp({"-kv", "carl"}).exitCode, 0);
}

// A ring change on a full disk: the ring stays as it was, and the message says why.
TEST(RingChanges, FullDiskLeavesTheRingAndSaysSo)
{
    PgpDir from;
    ASSERT_EQ(from.pgp({"-kxa", "carl", "carl.asc"}).exitCode, 0);
    PgpDir d;
    RunOptions yes;
    yes.stdinText = "y\ny\ny\n";
    const Outcome removed = d.pgp({"-kr", "carl"}, yes);
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    d.write("carl.asc", readBytes(from.path() + "carl.asc"));
    const std::string before = readBytes(d.path() + "pubring.pgp");
    for (const char* language : {"en", "de"}) {
        RunOptions o;
        o.fileSizeLimit = before.size() + 100;
        const Outcome r = d.pgp({std::string("+language=") + language, "-ka", "carl.asc"}, o);
        EXPECT_EQ(r.exitCode, 12) << r.err;
        EXPECT_NE(r.err.find(language == std::string("en") ? "disk is full" : "Datenträger ist voll"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("No keys found"), std::string::npos) << r.err;
        EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == before);
        EXPECT_TRUE(d.workFiles().empty());
    }
    // With room, the same command adds the key.
    const Outcome added = d.pgp({"-ka", "carl.asc"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(d.pgp({"-kv", "carl"}).exitCode, 0);
    EXPECT_TRUE(d.workFiles().empty());

    // -ks rewrites the ring the same way: a signature that does not fit is
    // not added, and the ring stays whole.
    const std::string withCarl = readBytes(d.path() + "pubring.pgp");
    RunOptions sign;
    sign.stdinText = "y\n";
    sign.passFd = "anna\n";
    sign.fileSizeLimit = withCarl.size() + 40;
    const Outcome signedOnFullDisk = d.pgp({"-ks", "carl", "-u", "anna"}, sign);
    EXPECT_EQ(signedOnFullDisk.exitCode, 18) << signedOnFullDisk.err;
    EXPECT_NE(signedOnFullDisk.err.find("disk is full"), std::string::npos) << signedOnFullDisk.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == withCarl);
    EXPECT_TRUE(d.workFiles().empty());
}

// Carl's secret and public key in `name`, and the directory's rings without
// Carl: a secret-key import to try.
void withoutCarlsKeys(const PgpDir& d, const std::string& name)
{
    const std::string fpr = Keys::get().key("carl").fingerprint;
    const Outcome pub = Gpg1(d.path(), {"--armor", "--export", fpr});
    const Outcome sec = Gpg1(d.path(), {"--armor", "--export-secret-keys", fpr});
    ASSERT_EQ(sec.exitCode, 0) << sec.err;
    d.write(name, pub.out + sec.out);
    RunOptions yes;
    yes.stdinText = "y\ny\n";
    const Outcome removed = d.pgp({"-kr", "carl"}, yes);
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
}

bool hasCarl(const PgpDir& d, const char* listing)
{
    const Outcome r = Gpg1(d.path(), {"--with-colons", listing});
    EXPECT_EQ(r.exitCode, 0) << listing << r.err; // the ring reads whole
    return r.out.find("carl@example.org") != std::string::npos;
}

// gpg1 writes a secret ring it changes through a file of its own that it
// renames over the ring even when writing it failed: the stand-in gives it
// a copy, which replaces the ring only when whole.
TEST(SecretRing, AFullDiskLeavesBothRingsAndSaysSo)
{
    PgpDir d;
    withoutCarlsKeys(d, "carl.asc");
    const std::string pub = readBytes(d.path() + "pubring.pgp"), sec = readBytes(d.path() + "secring.pgp");
    RunOptions o;
    o.fileSizeLimit = std::max(pub.size(), sec.size()) + 100;
    const Outcome r = d.pgp({"-ka", "carl.asc"}, o);
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_NE(r.err.find("disk is full"), std::string::npos) << r.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == pub);
    EXPECT_TRUE(readBytes(d.path() + "secring.pgp") == sec);
    EXPECT_TRUE(d.workFiles().empty());

    // With room: both rings change, and keep their modes.
    ::chmod((d.path() + "secring.pgp").c_str(), 0640);
    ::chmod((d.path() + "pubring.pgp").c_str(), 0604);
    const Outcome added = d.pgp({"-ka", "carl.asc"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_TRUE(hasCarl(d, "--list-keys"));
    EXPECT_TRUE(hasCarl(d, "--list-secret-keys"));
    EXPECT_EQ(modeOf(d.path() + "secring.pgp"), 0640u);
    EXPECT_EQ(modeOf(d.path() + "pubring.pgp"), 0604u);
    EXPECT_TRUE(d.workFiles().empty());
}

// A secret key removed on a disk with room for the copies and gpg1's locks
// but not for its new rings: nothing removed, the reason said; then with
// room, removed.
TEST(SecretRing, RemovalOnAFullFileSystemRemovesNothing)
{
    PgpDir d;
    const std::string dir = d.path() + "klein";
    Tmpfs tmpfs(dir, "512k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    Keys::get().copyRingsTo(dir + "/");
    const std::string pub = readBytes(dir + "/pubring.pgp"), sec = readBytes(dir + "/secring.pgp");
    auto pages = [](std::size_t bytes) { return (bytes + 4095) / 4096; };
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.c_str(), &fs), 0);
    const std::size_t freePages = fs.f_bavail * fs.f_frsize / 4096;
    ASSERT_GT(freePages, pages(pub.size()) + pages(sec.size()) + 2);
    const std::string filler = dir + "/fueller";
    {
        std::ofstream f(filler, std::ios::binary);
        f << std::string((freePages - pages(pub.size()) - pages(sec.size()) - 2) * 4096, 'x');
    }
    RunOptions o;
    o.cwd = dir;
    o.env["PGPPATH"] = dir;
    o.stdinText = "y\ny\n";
    const Outcome r = d.pgp({"-kr", "carl"}, o);
    EXPECT_EQ(r.exitCode, 16) << r.err;
    EXPECT_NE(r.err.find("disk is full"), std::string::npos) << r.err;
    EXPECT_TRUE(readBytes(dir + "/pubring.pgp") == pub);
    EXPECT_TRUE(readBytes(dir + "/secring.pgp") == sec);
    EXPECT_EQ(workFilesIn(dir), std::vector<std::string>{});

    stdfs::remove(filler);
    const Outcome removed = d.pgp({"-kr", "carl"}, o);
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Gpg1(dir + "/", {"--list-secret-keys"}).out.find("carl@"), std::string::npos);
    EXPECT_EQ(Gpg1(dir + "/", {"--list-keys"}).out.find("carl@"), std::string::npos);
}

// kill -9 at moments spread over a secret-key import: each time both rings
// read whole, and a secret key never stands without its public key.
TEST(SecretRing, KillDuringASecretImportLeavesNoSecretKeyAlone)
{
    PgpDir d;
    withoutCarlsKeys(d, "carl.asc");
    const std::string pub = readBytes(d.path() + "pubring.pgp"), sec = readBytes(d.path() + "secring.pgp");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(d.pgp({"-ka", "carl.asc"}).exitCode, 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        d.write("pubring.pgp", pub);
        d.write("secring.pgp", sec);
        RunOptions o;
        const Started run = d.startPgp({"-ka", "carl.asc"}, o);
        std::this_thread::sleep_for(whole * round / kRounds);
        ::kill(run.pid, SIGKILL);
        FinishProgram(run, o);
        for (int i = 0; i < 500 && gpg1RunningOn(d.path()) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool publicKey = hasCarl(d, "--list-keys"), secretKey = hasCarl(d, "--list-secret-keys");
        EXPECT_FALSE(secretKey && !publicKey) << "round " << round;
    }
    // The next run removes what the killed ones left.
    EXPECT_EQ(d.pgp({"-kv"}).exitCode, 0);
    EXPECT_TRUE(d.workFiles().empty());
}

// Another program (a second gpg, a sync tool) changes a ring while gpg1
// works on the copy: the copy does not replace it, the change stays, and
// the command says why it did nothing.
TEST(RingChanges, ARingChangedMeanwhileIsNotReplaced)
{
    PgpDir keys;
    const std::string outside = Gpg1(keys.path(), {"--export", Keys::get().key("bernd").fingerprint}).out;
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* gpgAction; // the gpg1 run after which the ring changes
        const char* ring;      // the ring that changes
        int exitCode;
    } cases[] = {
        {"import", {"-ka", "carl.asc"}, "--import", "pubring.pgp", 12},
        {"secret import", {"-ka", "carl-sec.asc"}, "--import", "pubring.pgp", 12},
        {"secret ring", {"-ka", "carl-sec.asc"}, "--import", "secring.pgp", 12},
        {"key signature", {"-ks", "bernd", "-u", "anna"}, "--edit-key", "pubring.pgp", 18},
    };
    for (const auto& c : cases) {
        PgpDir d;
        withoutCarlsKeys(d, "carl-sec.asc");
        d.write("carl.asc", Gpg1(keys.path(), {"--armor", "--export", Keys::get().key("carl").fingerprint}).out);
        zifran::test::TempDir bin("zifran-gpg1-meanwhile");
        const std::string appended = bin.write("fremd.gpg", outside);
        const std::string wrapper = bin.write("gpg1", "#!/bin/bash\n/usr/bin/gpg1 \"$@\"\nrc=$?\n"
                                                      "for a in \"$@\"; do [ \"$a\" = " +
                                                          std::string(c.gpgAction) + " ] && cat '" + appended +
                                                          "' >> '" + d.path() + c.ring + "'; done\nexit $rc\n");
        ::chmod(wrapper.c_str(), 0755);
        const std::string pub = readBytes(d.path() + "pubring.pgp"), sec = readBytes(d.path() + "secring.pgp");
        RunOptions o;
        o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
        o.stdinText = "y\n";
        o.passFd = "anna\n";
        const Outcome r = d.pgp(c.args, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << r.err;
        EXPECT_NE(r.err.find("was changed by another program meanwhile"), std::string::npos) << c.name << r.err;
        const bool pubChanged = std::string(c.ring) == "pubring.pgp";
        EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == (pubChanged ? pub + outside : pub)) << c.name;
        EXPECT_TRUE(readBytes(d.path() + "secring.pgp") == (pubChanged ? sec : sec + outside)) << c.name;
        EXPECT_TRUE(d.workFiles().empty()) << c.name;
    }
}

// gpg1 leaves its copy with damage after the keys (a cut last packet): as
// many keys as before count, the one added spoilt, but the copy does not
// replace the intact ring.
TEST(RingChanges, ACopyGpgLeftDamagedIsNotUsed)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* gpgAction;
        int exitCode;
    } cases[] = {
        {"secret import", {"-ka", "carl-sec.asc"}, "--import", 12},
        {"import", {"-ka", "carl.asc"}, "--import", 12},
    };
    for (const auto& c : cases) {
        PgpDir d;
        withoutCarlsKeys(d, "carl-sec.asc");
        PgpDir keys;
        d.write("carl.asc", Gpg1(keys.path(), {"--armor", "--export", Keys::get().key("carl").fingerprint}).out);
        zifran::test::TempDir bin("zifran-gpg1-damage");
        const std::string wrapper = bin.write(
            "gpg1", "#!/bin/bash\nring=\nfor ((i = 1; i < $#; i++)); do [ \"${!i}\" = --keyring ] && "
                    "{ j=$((i + 1)); ring=${!j}; }; done\n/usr/bin/gpg1 \"$@\"\nrc=$?\n"
                    "for a in \"$@\"; do [ \"$a\" = " +
                        std::string(c.gpgAction) + " ] && printf '\\xb9\\xff\\xff' >> \"$ring\"; done\nexit $rc\n");
        ::chmod(wrapper.c_str(), 0755);
        const std::string pub = readBytes(d.path() + "pubring.pgp");
        RunOptions o;
        o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
        o.stdinText = "y\n";
        o.passFd = "anna\n";
        const Outcome r = d.pgp(c.args, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << r.err;
        EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == pub) << c.name;
        EXPECT_TRUE(d.workFiles().empty()) << c.name;
    }
}

// The import's copy holds the ring's blocks it may merge into; gpg1 leaves
// them in their order. A copy with them in another order is not spliced
// back (each block would land in another's place).
TEST(RingChanges, AnImportCopyInAnotherOrderIsNotSpliced)
{
    PgpDir from;
    RunOptions sign;
    sign.stdinText = "y\n";
    sign.passFd = "bernd\n";
    for (const char* key : {"anna", "carl"})
        ASSERT_EQ(from.pgp({"-ks", key, "-u", "bernd"}, sign).exitCode, 0) << key;
    ASSERT_EQ(from.pgp({"-kxa", "", "alle.asc"}).exitCode, 0);
    PgpDir d;
    d.write("alle.asc", readBytes(from.path() + "alle.asc"));
    zifran::test::TempDir bin("zifran-gpg1-order");
    const std::string wrapper = bin.write("gpg1", R"sh(#!/bin/bash
ring=
for ((i = 1; i < $#; i++)); do [ "${!i}" = --keyring ] && { j=$((i + 1)); ring=${!j}; }; done
/usr/bin/gpg1 "$@"
rc=$?
g=(/usr/bin/gpg1 --homedir "$(dirname "$ring")" --no-options --no-default-keyring --keyring "$ring" --no-tty)
for a in "$@"; do
  if [ "$a" = --import ]; then
    ids=$("${g[@]}" --with-colons --list-keys 2>/dev/null | awk -F: '/^pub/ { print $5 }' | tac)
    for id in $ids; do "${g[@]}" --export "$id" 2>/dev/null; done > "$ring.neu"
    cat "$ring.neu" > "$ring"
    rm -f "$ring.neu"
  fi
done
exit $rc
)sh");
    ::chmod(wrapper.c_str(), 0755);
    const std::string pub = readBytes(d.path() + "pubring.pgp");
    RunOptions o;
    o.env["PATH"] = bin.path() + ":" + std::getenv("PATH");
    const Outcome r = d.pgp({"-ka", "alle.asc"}, o);
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == pub);
    EXPECT_TRUE(d.workFiles().empty());
    // gpg1 itself keeps the order: the signatures arrive.
    EXPECT_EQ(d.pgp({"-ka", "alle.asc"}).exitCode, 0);
    EXPECT_FALSE(readBytes(d.path() + "pubring.pgp") == pub);
}

// A ring that is a symbolic link to a file kept elsewhere: the file takes
// the change, and the link stays a link.
TEST(RingChanges, ALinkedRingStaysALink)
{
    for (const char* ring : {"pubring.pgp", "secring.pgp"}) {
        PgpDir d;
        withoutCarlsKeys(d, "carl-sec.asc");
        stdfs::create_directory(d.path() + "echt");
        stdfs::rename(d.path() + ring, d.path() + "echt/" + ring);
        stdfs::create_symlink(std::string("echt/") + ring, d.path() + ring);
        const Outcome r = d.pgp({"-ka", "carl-sec.asc"});
        EXPECT_EQ(r.exitCode, 0) << ring << r.err;
        EXPECT_TRUE(stdfs::is_symlink(d.path() + ring)) << ring;
        EXPECT_TRUE(hasCarl(d, "--list-keys")) << ring;
        EXPECT_TRUE(hasCarl(d, "--list-secret-keys")) << ring;
        EXPECT_TRUE(d.workFiles().empty()) << ring;
    }
}

// -w of a file that cannot be deleted: refused before anything is written,
// and the file is not zeroed.
TEST(Wipe, FileThatCannotBeDeletedStaysWhole)
{
    PgpDir d;
    d.write("nurlesen/brief.txt", kText);
    GiveToNobody(d.path());
    ::chmod((d.path() + "nurlesen").c_str(), 0555);
    RunOptions o;
    o.unprivileged = true;
    const Outcome r = d.pgp({"-ew", "nurlesen/brief.txt", "bernd", "-o", "brief.pgp"}, o);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("'nurlesen/brief.txt' cannot be deleted (Permission denied), so it cannot be wiped; "
                         "nothing was encrypted."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readBytes(d.path() + "nurlesen/brief.txt"), kText);
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
}

} // namespace
} // namespace zifran::standin::test
