#pragma once

#include "support/temp_dir.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs the built stand-in and gpg programs for the tests: never through a
// shell, standard input always a pipe (never a terminal), output captured.
namespace zifran::standin::test {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;                                       // empty: the test's own
    std::optional<std::string> stdinText;                  // nothing: end of input at once
    std::optional<std::string> passFd;                     // the text offered on descriptor 3 (PGPPASSFD=3)
    std::map<std::string, std::optional<std::string>> env; // set, or unset with nullopt
    std::optional<mode_t> umask{};
    // RLIMIT_FSIZE with SIGXFSZ ignored: writes beyond it fail as on a full disk.
    std::optional<rlim_t> fileSizeLimit{};
    // Run as user and group 65534 (nobody) when the tests run as root, so
    // that permissions apply.
    bool unprivileged = false;
};

Outcome RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program started but not waited for; Finish collects it as RunProgram does.
struct Started {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};
Started StartProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
Outcome FinishProgram(Started started, const RunOptions& options = {});

// Command lines of the processes that name this path (agents left behind).
std::vector<std::string> ProcessesNaming(const std::string& path);

// Gives the tree to user and group 65534 when the tests run as root (for
// RunOptions::unprivileged); false when not root or when a change failed.
bool GiveToNobody(const std::string& path);

// A GnuPG 2 home for gpg run by a test: the agent gpg starts there is
// stopped with the home, also when the test fails.
class GnupgHome {
public:
    explicit GnupgHome(const std::string& nameHint = "zifran-gnupg");
    ~GnupgHome();
    GnupgHome(const GnupgHome&) = delete;
    GnupgHome& operator=(const GnupgHome&) = delete;
    const std::string& path() const { return m_dir.path(); }
    const zifran::test::TempDir& dir() const { return m_dir; }

private:
    zifran::test::TempDir m_dir;
};

// Stops the gpg-agent of the GnuPG 2 home `dir`, if one runs.
void StopAgent(const std::string& dir);

inline const std::string kStandIn = ZIFRAN_BIN_DIR "/zifran-pgp";

// Keys made once for the whole test program (1024-bit RSA, quick random):
// Anna Äpfel (pass phrase "anna", second user ID "Anna Arbeit <anna@work.example>"),
// Bernd Brot ("bernd") and Carl Clever ("carl").
struct TestKey {
    std::string keyId; // 16 hex digits
    std::string fingerprint;
    std::string date; // yyyy/mm/dd
};

class Keys {
public:
    static const Keys& get();
    // A copy of the rings, both, into dir.
    void copyRingsTo(const std::string& dir) const;
    std::string shortId(const std::string& name) const { return m_keys.at(name).keyId.substr(8); }
    const TestKey& key(const std::string& name) const { return m_keys.at(name); }

private:
    Keys();
    zifran::test::TempDir m_dir{"zifran-pgp-keys"};
    std::map<std::string, TestKey> m_keys;
};

// gpg1 on a PGP directory's rings, for checks beside the stand-in.
Outcome Gpg1(const std::string& pgpDir, std::vector<std::string> args, const RunOptions& options = {});

// A PGP directory with the test rings, and the stand-in run in it.
class PgpDir {
public:
    explicit PgpDir(bool withRings = true);
    // Stops an agent a failed run of the stand-in left in gnupg2/.
    ~PgpDir();
    const std::string& path() const { return m_dir.path(); }
    const zifran::test::TempDir& dir() const { return m_dir; }
    std::string write(const std::string& name, const std::string& bytes) const { return m_dir.write(name, bytes); }
    void config(const std::string& text) const { m_dir.write("config.txt", text); }

    // PGPPATH is the directory, the current directory too unless options say otherwise.
    Outcome pgp(const std::vector<std::string>& args, RunOptions options = {}) const;
    Started startPgp(const std::vector<std::string>& args, RunOptions& options) const;
    // Names in the directory that a failed run must not leave behind.
    std::vector<std::string> workFiles() const;

private:
    zifran::test::TempDir m_dir{"zifran-pgp"};
};

// The stand-in on a terminal (a pseudo terminal) in the directory: each
// answer is typed once its prompt shows after the previous answer.
// An answer of "\x1c" alone is Ctrl-\ typed, without a line end.
struct TerminalRun {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    bool coreDumped = false;
    std::string seen;
};
// coreDumps: RLIMIT_CORE raised to its hard limit (ulimit -c unlimited).
TerminalRun RunOnTerminal(const PgpDir& d, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& promptsAndAnswers,
                          bool coreDumps = false);

} // namespace zifran::standin::test
