#include "standin_harness.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zifran::standin::test {

namespace {

// A program that exits before reading all its input (a refused pass phrase)
// makes the writes here fail with EPIPE, which counts as "not read"; the
// signal would end the whole test program. Children get the default back.
const bool kSigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

void writeAllTo(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

// index counts from 0, the record type: in "pub:u:1024:1:AB:" index 4 gives "AB". The line must
// hold at least `index` colons. For a last field with no colon after it find gives npos, and
// substr takes the rest.
std::string field(const std::string& line, int index)
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = line.find(':', start) + 1;
    return line.substr(start, line.find(':', start) - start);
}

std::string utcDate(long long t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
    return buf;
}

// A copy of `program` that user nobody can run: a checkout under a private
// home (0700) is out of its reach. Made once per program, removed at exit.
std::string reachableByNobody(const std::string& program)
{
    if (program.find('/') == std::string::npos)
        return program; // found on PATH
    static zifran::test::TempDir dir("zifran-nobody-bin");
    static std::map<std::string, std::string> copies;
    if (const auto known = copies.find(program); known != copies.end())
        return known->second;
    ::chmod(dir.path().c_str(), 0755);
    const std::string copy =
        dir.path() + std::to_string(copies.size()) + "-" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copies[program] = copy;
}

} // namespace

Started StartProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    // Later steps win: the inherited environment, then options.env, then PGPPASSFD, so passFd
    // outranks a PGPPASSFD entry in env.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    for (const auto& [k, v] : options.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    if (options.passFd)
        env["PGPPASSFD"] = "3";
    // gpg's messages, which some tests read, in English whatever the caller's locale.
    if (!options.env.count("LC_ALL"))
        env["LC_ALL"] = "C.UTF-8";
    // LANGUAGE outranks LC_ALL in GNU gettext, so left in place it could still turn messages into
    // another language.
    env.erase("LANGUAGE");
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    // Done before the fork, while still root, and so that the note of the copy stays in the parent
    // for later calls.
    if (options.unprivileged && ::geteuid() == 0 && !args.empty())
        args[0] = reachableByNobody(args[0]);
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    // O_CLOEXEC keeps these ends out of other children started meanwhile; one that held a write
    // end would keep the reader from seeing the end of the data. dup2 clears the flag on the
    // copies the program gets.
    int in[2], out[2], err[2], pass[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC) || ::pipe2(pass, O_CLOEXEC))
        throw std::runtime_error("pipe");
    (void)kSigpipeIgnored;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (options.passFd) {
            // dup2 onto the same number does nothing and would leave close-on-exec set, so the
            // flag is cleared by hand. Descriptors 0 to 2 are in place by now, so another pipe end
            // that stands on 3 may be overwritten.
            if (pass[0] == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(pass[0], 3);
        }
        if (options.umask)
            ::umask(*options.umask);
        // An ignored signal stays ignored across exec, so the program gets EFBIG from write rather
        // than being ended.
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups first, user last: after setuid the process lacks the right to change its groups.
        if (options.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(125);
        // Comes after the change of user, so that user must be able to enter the directory. The
        // codes tell the failed steps apart: 125 the change of user, 126 this one, 127 a program
        // that would not start.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(pass[0]);
    writeAllTo(pass[1], options.passFd.value_or(""));
    ::close(pass[1]);
    return {pid, in[1], out[0], err[0]};
}

Outcome FinishProgram(Started started, const RunOptions& options)
{
    // Small inputs fit the pipe; larger ones are written while reading below.
    std::string input = options.stdinText.value_or("");
    std::size_t written = 0;
    int inFd = started.in;
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    Outcome run;
    int fds[2] = {started.out, started.err};
    // Both outputs are read side by side: waiting for one to end could leave the program stuck on
    // a full pipe for the other. The loop waits for the ends of the pipes, not of the process, so
    // a descendant that holds them open prolongs it.
    while (fds[0] >= 0 || fds[1] >= 0 || inFd >= 0) {
        pollfd p[3];
        nfds_t n = 0;
        for (int fd : fds)
            if (fd >= 0)
                p[n++] = {fd, POLLIN, 0};
        if (inFd >= 0)
            p[n++] = {inFd, POLLOUT, 0};
        if (::poll(p, n, -1) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < n; ++i) {
            if (!p[i].revents)
                continue;
            if (p[i].fd == inFd) {
                const ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                if (w <= 0 || written == input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            const ssize_t r = ::read(p[i].fd, buf, sizeof buf);
            std::string& target = p[i].fd == fds[0] ? run.out : run.err;
            if (r <= 0) {
                ::close(p[i].fd);
                (p[i].fd == fds[0] ? fds[0] : fds[1]) = -1;
            } else {
                target.append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Outcome RunProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    return FinishProgram(StartProgram(argv, options), options);
}

std::vector<std::string> ProcessesNaming(const std::string& path)
{
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        // A process may end while it is read: what was read so far is its name.
        std::string cmd;
        const int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            cmd.append(buffer, static_cast<size_t>(n));
        if (fd >= 0)
            ::close(fd);
        // NUL bytes separate the arguments and stay in the result. This is a substring search:
        // /tmp/a also finds /tmp/ab, so pass a path that does not begin another.
        if (cmd.find(path) != std::string::npos)
            found.push_back(cmd);
    }
    if (proc)
        ::closedir(proc);
    return found;
}

bool GiveToNobody(const std::string& path)
{
    if (::geteuid() != 0)
        return false;
    // lchown changes a link itself, so a link in the tree does not hand over its target;
    // symlink_status and the iterator do not follow links either. In the loop the call stands
    // before `&& given`, so an earlier failure does not keep later entries from being changed.
    bool given = ::lchown(path.c_str(), 65534, 65534) == 0;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            given = ::lchown(entry.path().c_str(), 65534, 65534) == 0 && given;
    return given;
}

Outcome Gpg1(const std::string& dir, std::vector<std::string> args, const RunOptions& options)
{
    // dir must end in a slash: "/tmp/x/" gives the home "/tmp/x" and the ring
    // "/tmp/x/pubring.pgp".
    std::vector<std::string> argv{"gpg1",
                                  "--homedir",
                                  dir.substr(0, dir.size() - 1),
                                  "--no-options",
                                  "--no-default-keyring",
                                  "--keyring",
                                  dir + "pubring.pgp",
                                  "--secret-keyring",
                                  dir + "secring.pgp",
                                  "--no-permission-warning",
                                  "--no-secmem-warning"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

Keys::Keys()
{
    const std::string dir = m_dir.path();
    const struct {
        const char* name;
        const char* real;
        const char* email;
    } people[] = {{"anna", "Anna Äpfel", "anna@example.org"},
                  {"bernd", "Bernd Brot", "bernd@example.org"},
                  {"carl", "Carl Clever", "carl@example.org"}};
    std::string params;
    for (const auto& p : people)
        params += std::string("Key-Type: RSA\nKey-Length: 1024\nName-Real: ") + p.real + "\nName-Email: " + p.email +
                  "\nPassphrase: " + p.name + "\nExpire-Date: 0\n%commit\n";
    RunOptions o;
    o.stdinText = params;
    if (const Outcome r = Gpg1(dir, {"--batch", "--quick-random", "--gen-key"}, o); r.exitCode != 0)
        throw std::runtime_error("gpg1 could not make the test keys: " + r.err);
    // The answers in the order gpg1 asks: command, name, address, an empty comment, the pass
    // phrase, save. In another order a line would go to the wrong question.
    o.stdinText = "adduid\nAnna Arbeit\nanna@work.example\n\nanna\nsave\n";
    if (Gpg1(dir, {"--no-tty", "--command-fd", "0", "--edit-key", "anna@example.org"}, o).exitCode != 0)
        throw std::runtime_error("gpg1 could not add the second user ID");
    // --fixed-list-mode gives the creation time in seconds since 1970, which stoll and utcDate
    // rely on.
    const Outcome list = Gpg1(dir, {"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--list-keys"});
    TestKey current;
    std::size_t start = 0;
    while (start < list.out.size()) {
        const std::size_t end = list.out.find('\n', start);
        const std::string line = list.out.substr(start, end - start);
        start = end + 1;
        if (line.rfind("pub:", 0) == 0) {
            current = {field(line, 4), "", utcDate(std::stoll(field(line, 5)))};
        } else if (line.rfind("fpr:", 0) == 0 && current.fingerprint.empty()) {
            // Only the first fpr line after a pub line counts, so a subkey's would not replace it;
            // each pub line starts again with an empty fingerprint.
            current.fingerprint = field(line, 9);
        } else if (line.rfind("uid:", 0) == 0) {
            // Matched by address: Anna's second user ID has another one and stores nothing. The
            // pub and fpr lines come first, so current is complete by now.
            for (const auto& p : people)
                if (field(line, 9).find(p.email) != std::string::npos)
                    m_keys[p.name] = current;
        }
    }
    if (!m_keys.count("anna") || !m_keys.count("bernd") || !m_keys.count("carl"))
        throw std::runtime_error("test keys not listed: " + list.err);
}

const Keys& Keys::get()
{
    // Made at the first call, so a test program that needs no keys does not wait for them; if the
    // constructor throws, the next call tries again.
    static const Keys keys;
    return keys;
}

void Keys::copyRingsTo(const std::string& dir) const
{
    for (const char* ring : {"pubring.pgp", "secring.pgp"})
        std::filesystem::copy_file(m_dir.path() + ring, dir + ring, std::filesystem::copy_options::overwrite_existing);
}

void StopAgent(const std::string& dir)
{
    if (std::filesystem::is_directory(dir))
        RunProgram({"gpgconf", "--homedir", dir, "--kill", "gpg-agent"});
}

GnupgHome::GnupgHome(const std::string& nameHint) : m_dir(nameHint)
{
    ::chmod(m_dir.path().c_str(), 0700);
}

GnupgHome::~GnupgHome()
{
    // Runs before m_dir is destroyed, so gpgconf still finds the home.
    StopAgent(m_dir.path());
}

PgpDir::PgpDir(bool withRings)
{
    if (withRings)
        Keys::get().copyRingsTo(m_dir.path());
}

PgpDir::~PgpDir()
{
    StopAgent(m_dir.path() + "gnupg2");
}

Started PgpDir::startPgp(const std::vector<std::string>& args, RunOptions& options) const
{
    std::vector<std::string> argv{kStandIn};
    argv.insert(argv.end(), args.begin(), args.end());
    // The test is for an entry, not a value: one with nullopt stays, so a test can run without
    // PGPPATH. The defaults go into the caller's options, which FinishProgram can then be given
    // too.
    if (!options.env.count("PGPPATH"))
        options.env["PGPPATH"] = path();
    if (options.cwd.empty())
        options.cwd = path();
    if (!options.env.count("PGPPASS"))
        options.env["PGPPASS"] = std::nullopt;
    return StartProgram(argv, options);
}

Outcome PgpDir::pgp(const std::vector<std::string>& args, RunOptions options) const
{
    const Started started = startPgp(args, options);
    return FinishProgram(started, options);
}

std::vector<std::string> PgpDir::workFiles() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path()))
        if (entry.path().filename().string().rfind(".zifran-pgp-", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

TerminalRun RunOnTerminal(const PgpDir& d, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& promptsAndAnswers, bool coreDumps)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (coreDumps) {
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
        if (::chdir(d.path().c_str()) != 0)
            ::_exit(127);
        ::setenv("PGPPATH", d.path().c_str(), 1);
        ::unsetenv("PGPPASS");
        ::unsetenv("PGPPASSFD");
        std::vector<char*> argv{const_cast<char*>(kStandIn.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    // Reads until `until` shows after `from` (a prompt after the previous
    // answer), or with it empty until the program ends.
    auto readUntil = [&](const std::string& until, std::size_t from) {
        char buf[256];
        while (until.empty() || run.seen.find(until, from) == std::string::npos) {
            pollfd p{master, POLLIN, 0};
            // The 20 seconds apply to each wait, not to the whole run: every piece of output
            // starts them anew.
            if (::poll(&p, 1, 20000) <= 0)
                return false;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return until.empty(); // EIO: the program has ended
            run.seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    std::size_t from = 0;
    bool ok = true;
    for (const auto& [prompt, answer] : promptsAndAnswers) {
        ok = readUntil(prompt, from);
        if (!ok)
            break;
        // Moves past this prompt so that an equal one is not found twice: 6 characters found at 10
        // set from to 16, where the next search begins.
        from = run.seen.find(prompt, from) + prompt.size();
        const std::string line = answer == "\x1c" ? answer : answer + "\n";
        (void)!::write(master, line.data(), line.size());
    }
    // After a missing prompt nothing more is read. The kill makes sure that waitpid returns; a
    // program still running then shows signal 9 and exit code -1.
    if (!ok || !readUntil({}, 0))
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return run;
}

} // namespace zifran::standin::test
