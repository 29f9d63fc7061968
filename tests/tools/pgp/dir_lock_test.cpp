// Commands run at the same time in one PGP directory: each holds the
// directory's lock for its whole run.
#include "pgp2_fixtures.h"
#include "standin_harness.h"
#include "tools/pgp/dir_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

namespace fx = zifran::pgp2fixtures;
using zifran::test::fileExists;
using zifran::test::readBytes;

// A key file with one self-signed key (version 4, SHA-1: gpg1 refuses MD5).
struct Newcomer {
    std::string file;
    // Compared as text with field 4 of gpg1's listing, so it has to be in the same form as the key
    // IDs printed there.
    std::string keyId;
    std::string bytes;
};

Newcomer newcomer(const std::string& name)
{
    const fx::Key key(1024, name, fx::kJune1995, 4);
    const std::string userId = name + " <" + name + "@neu.example>";
    return {name + ".pgp", key.keyIdHex(),
            key.publicPacket() + fx::UserIdPacket(userId) +
                key.certify(key, userId, 0x13, fx::kJune1995, 4, fx::kSha1)};
}

// Started with its answers already in the pipe, so that no run waits on
// the test while another waits for the lock.
Started launch(const PgpDir& d, const std::vector<std::string>& args, RunOptions options)
{
    Started s = d.startPgp(args, options);
    const std::string answers = options.stdinText.value_or("");
    if (!answers.empty()) {
        // The few bytes of an answer fit into the pipe's buffer, so the write returns although the
        // run may not have read anything yet.
        EXPECT_EQ(::write(s.in, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    }
    ::close(s.in);
    // The number just closed may be given to the next file or pipe opened, so it must not stay in
    // the returned struct.
    s.in = -1;
    return s;
}

RunOptions answering(const std::string& answers, std::optional<std::string> passPhrase = std::nullopt)
{
    RunOptions o;
    o.stdinText = answers;
    // Without a pass phrase passFd stays unset, which differs from handing over an empty line.
    if (passPhrase)
        o.passFd = *passPhrase + "\n";
    return o;
}

// Key IDs in gpg1's colon listing of a ring, with the signers of each key.
std::map<std::string, std::set<std::string>> keysAndSigners(const Outcome& listing)
{
    std::map<std::string, std::set<std::string>> keys;
    std::string current;
    std::size_t start = 0;
    while (start < listing.out.size()) {
        const std::size_t end = listing.out.find('\n', start);
        const std::string line = listing.out.substr(start, end - start);
        // A last line without a newline gives npos: substr then takes the rest of the text, and
        // start moves to the end so that the loop stops.
        start = end == std::string::npos ? listing.out.size() : end + 1;
        // Counts from zero by skipping `index` colons: in "pub:u:1024:1:0123456789ABCDEF:"
        // field(4) is the key ID. The line must have at least that many colons, since npos + 1
        // wraps to 0 and the search would start over.
        auto field = [&](int index) {
            std::size_t from = 0;
            for (int i = 0; i < index; ++i)
                from = line.find(':', from) + 1;
            return line.substr(from, line.find(':', from) - from);
        };
        // The bare subscript enters the key with an empty set, so a key without signatures is
        // listed too. Signature lines count for the last pub or sec line; a "sub" line does not
        // change `current`, so signatures on subkeys go to the main key.
        if (line.rfind("pub:", 0) == 0 || line.rfind("sec:", 0) == 0)
            keys[current = field(4)];
        else if (line.rfind("sig:", 0) == 0 && !current.empty())
            keys[current].insert(field(4));
    }
    return keys;
}

// What a run writes to standard error until `text` appears; bounded by
// poll's wait so that a run that never says it fails instead of hanging.
std::string readUntil(int fd, const std::string& text)
{
    std::string seen;
    // Searches all that has arrived, not just the last piece, because the text may be split
    // between two reads.
    while (seen.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The minute applies to each wait and starts again after every piece read. On a timeout
        // the caller gets what came so far and has to check it for the text itself.
        if (::poll(&p, 1, 60'000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        // May take in more than `text`. What is read here is gone from the pipe, so a caller who
        // wants the whole output must join it with what FinishProgram returns.
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return seen;
}

// Counts occurrences from one character after the last match, so overlapping ones count as well.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Without the lock two runs could read the same ring, each add its own key, and the later write
// would drop the earlier one's. Such a race shows only now and then, hence many rounds, each in a
// fresh directory.
TEST(DirLock, ParallelKeyCommandsLoseNothing)
{
    const Keys& keys = Keys::get();
    const std::vector<Newcomer> newcomers{newcomer("fritz"), newcomer("gabi"), newcomer("hans"), newcomer("ida")};
    for (int round = 0; round < 20; ++round) {
        PgpDir d;
        for (const Newcomer& n : newcomers)
            d.write(n.file, n.bytes);
        // All seven commands are started before the first is waited for; finishing one before
        // starting the next would leave nothing to compete for the lock.
        std::vector<std::pair<std::string, Started>> runs;
        for (const Newcomer& n : newcomers)
            runs.emplace_back("-ka " + n.file, launch(d, {"-ka", n.file}, {}));
        // Bernd must be gone from both rings afterwards: he is missing from `expected` and from
        // the secret keys compared below.
        runs.emplace_back("-kr bernd", launch(d, {"-kr", "bernd", "pubring.pgp"}, answering("y\ny\n")));
        runs.emplace_back("-ks carl", launch(d, {"-ks", "carl", "-u", "anna"}, answering("y\n", "anna")));
        runs.emplace_back("-kv", launch(d, {"-kv"}, {}));
        for (auto& [what, started] : runs) {
            const Outcome r = FinishProgram(started);
            EXPECT_EQ(r.exitCode, 0) << "round " << round << ": " << what << "\n" << r.out << r.err;
        }

        // Read by gpg1 directly, after every run has ended, so the check does not rest on the
        // program under test.
        const auto pub = keysAndSigners(Gpg1(d.path(), {"--with-colons", "--list-sigs"}));
        std::set<std::string> expected{keys.key("anna").keyId, keys.key("carl").keyId};
        for (const Newcomer& n : newcomers)
            expected.insert(n.keyId);
        std::set<std::string> listed;
        for (const auto& [id, signers] : pub)
            listed.insert(id);
        // Equal sets catch both kinds of loss: a newcomer missing, or Bernd back because a run
        // wrote out a ring it had read before his removal.
        EXPECT_EQ(listed, expected) << "round " << round;
        // The count comes first because at() throws when Carl's key is missing, which would hide
        // the message below.
        EXPECT_TRUE(pub.count(keys.key("carl").keyId) && pub.at(keys.key("carl").keyId).count(keys.key("anna").keyId))
            << "round " << round << ": Anna's signature on Carl";
        std::set<std::string> secret;
        for (const auto& [id, signers] : keysAndSigners(Gpg1(d.path(), {"--with-colons", "--list-secret-keys"})))
            secret.insert(id);
        EXPECT_EQ(secret, (std::set<std::string>{keys.key("anna").keyId, keys.key("carl").keyId})) << "round " << round;
        EXPECT_EQ(d.workFiles(), std::vector<std::string>{}) << "round " << round;
        if (HasFailure())
            break;
    }
}

// A run that holds the lock, as this test does here, keeps every other
// command waiting; they say so once and touch nothing meanwhile.
TEST(DirLock, CommandsWaitForTheHolderAndSaySo)
{
    const Newcomer fritz = newcomer("fritz");
    const struct {
        const char* what;
        bool german;
        std::vector<std::string> args;
        bool interrupt;
        int exitCode;
        const char* said;
    } rows[] = {
        {"add, English", false, {"-ka", fritz.file}, false, 0, "Another PGP command is working in"},
        {"view, German", true, {"-kv", "anna"}, false, 0, "arbeitet ein anderer PGP-Befehl"},
        {"add, interrupted", false, {"-ka", fritz.file}, true, 6, "Another PGP command is working in"},
    };
    for (const auto& row : rows) {
        PgpDir d;
        d.write(fritz.file, fritz.bytes);
        if (row.german)
            d.config("LANGUAGE = de\r\n");
        const std::string ring = readBytes(d.path() + "pubring.pgp");
        // O_CLOEXEC matters: flock belongs to the open file, so a descriptor inherited by the
        // started command would keep the lock after close(holder), and the command would wait for
        // itself.
        const int holder = ::open((d.path() + kLockFileName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0) << std::strerror(errno);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        RunOptions o;
        // Started without waiting for its end, as the run can finish only after this test has let
        // go of the lock or sent the signal.
        Started run = d.startPgp(row.args, o);
        std::string err = readUntil(run.err, row.said);
        EXPECT_NE(err.find(row.said), std::string::npos) << row.what << "\n" << err;
        EXPECT_NE(err.find(d.path()), std::string::npos) << row.what << "\n" << err;
        // Checked while the lock is still held, so a change here would have been made without it.
        EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), ring) << row.what;
        // The interrupted run gets its signal with the lock still held, so it has to end out of
        // the wait itself. In the other rows closing the only descriptor frees the lock and the
        // run goes on.
        if (row.interrupt)
            ::kill(run.pid, SIGINT);
        else
            ::close(holder);
        const Outcome r = FinishProgram(run);
        err += r.err;
        EXPECT_EQ(r.exitCode, row.exitCode) << row.what << "\n" << err;
        // Counted over both parts of the output, before and after the wait, so a notice repeated
        // later would be found.
        EXPECT_EQ(count(err, row.said), 1u) << row.what << "\n" << err;
        if (row.interrupt) {
            ::close(holder);
            EXPECT_NE(err.find("Interrupted."), std::string::npos) << err;
            EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), ring);
        } else if (row.args[0] == "-ka") {
            // The listing finds Fritz only if the delayed command did add him once the lock was
            // free.
            EXPECT_EQ(d.pgp({"-kv", "fritz"}).exitCode, 0) << row.what;
        }
        EXPECT_EQ(d.workFiles(), std::vector<std::string>{}) << row.what;
    }
}

TEST(DirLock, ALockNameThatIsNoFileIsNamedAndNotFollowed)
{
    PgpDir d;
    zifran::test::TempDir elsewhere;
    // The link's target does not exist: an open that followed the link and created the file would
    // leave "gelockt" behind, which the last check looks for.
    std::filesystem::create_symlink(elsewhere.path() + "gelockt", d.path() + kLockFileName);
    const Outcome r = d.pgp({"-kv", "anna"});
    // A listing changes no ring, so it reports the lock and still succeeds.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Cannot lock '" + d.path() + kLockFileName + "'"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(elsewhere.path() + "gelockt"));
}

// A lock that cannot be taken (a link there, a file of another user, as a
// run under sudo leaves one) stops a ring change with the reason, and the
// ring stays; a listing goes on.
TEST(DirLock, ALockThatCannotBeTakenStopsAChange)
{
    const Newcomer fritz = newcomer("fritz");
    const struct {
        const char* what;
        bool otherUsersLock; // else a link
        // The system's own error text, expected in brackets after the lock's path.
        const char* reason;
    } rows[] = {
        {"a link", false, "Too many levels of symbolic links"},
        {"another user's file", true, "Permission denied"},
    };
    for (const auto& row : rows) {
        PgpDir d;
        d.write(fritz.file, fritz.bytes);
        zifran::test::TempDir elsewhere;
        RunOptions o;
        if (row.otherUsersLock) {
            // The order counts: the directory changes hands first, and the lock file made
            // afterwards stays root's with mode 0600, so the unprivileged run cannot open it.
            if (!GiveToNobody(d.path()))
                continue; // not root: no second user to be had
            // Closed again without flock: the run is to fail on the file's permissions, not to
            // wait for a holder.
            const int fd = ::open((d.path() + kLockFileName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
            o.unprivileged = true;
        } else {
            std::filesystem::create_symlink(elsewhere.path() + "gelockt", d.path() + kLockFileName);
        }
        const std::string ring = readBytes(d.path() + "pubring.pgp");
        const Outcome r = d.pgp({"-ka", fritz.file}, o);
        EXPECT_EQ(r.exitCode, 12) << row.what << r.err;
        EXPECT_NE(r.err.find("Cannot lock '" + d.path() + kLockFileName + "' (" + row.reason +
                             "); the key rings stay unchanged"),
                  std::string::npos)
            << row.what << r.err;
        EXPECT_TRUE(readBytes(d.path() + "pubring.pgp") == ring) << row.what;
        EXPECT_FALSE(fileExists(elsewhere.path() + "gelockt")) << row.what;
        // Same options and same lock as the refused change, so the difference lies in the command
        // alone.
        EXPECT_EQ(d.pgp({"-kv", "anna"}, o).exitCode, 0) << row.what;
    }
}

// A ring named on the command line is changed under the lock of its own
// directory, so that commands from other PGP directories wait for each other.
TEST(DirLock, ARingNamedElsewhereIsChangedUnderItsDirectorysLock)
{
    const Newcomer fritz = newcomer("fritz");
    PgpDir d, other;
    d.write(fritz.file, fritz.bytes);
    const std::string ring = readBytes(other.path() + "pubring.pgp");
    // The lock is taken in `other`, while the command below runs from `d`, whose own lock is free.
    // A run that locked just its own directory would not wait here.
    const int holder = ::open((other.path() + kLockFileName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    RunOptions o;
    Started run = d.startPgp({"-ka", fritz.file, other.path() + "pubring.pgp"}, o);
    std::string err = readUntil(run.err, "Another PGP command is working in");
    // The notice must name the directory of the ring, not the one the command was started with.
    EXPECT_NE(err.find("Another PGP command is working in '" + other.path() + "'"), std::string::npos) << err;
    EXPECT_TRUE(readBytes(other.path() + "pubring.pgp") == ring);
    ::close(holder);
    const Outcome r = FinishProgram(run);
    EXPECT_EQ(r.exitCode, 0) << err << r.err;
    // Naming the ring again shows that the key went into the other directory's ring once the lock
    // was free.
    EXPECT_EQ(d.pgp({"-kv", "fritz", other.path() + "pubring.pgp"}).exitCode, 0);
    EXPECT_NE(d.pgp({"-kv", "fritz"}).exitCode, 0); // its own ring untouched
}

} // namespace
} // namespace zifran::standin::test
