#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Questions on the terminal: prompts go to standard error (standard output may
// be redirected into a listing), answers come from standard input. At end of
// input nothing blocks: the answer is "none".
namespace zifran::standin {

// SIGINT, SIGTERM and SIGHUP only set a flag, so that work files are removed
// before the program ends.
void InstallInterruptHandlers();
bool Interrupted();

class Terminal {
public:
    Terminal();
    bool interactive() const { return m_interactive; }

    // One line without its line end; nullopt at end of input or on interrupt.
    std::optional<std::string> askLine(const std::string& prompt);
    // Echo off unless asked for; on a terminal only.
    std::optional<std::string> askHidden(const std::string& prompt, bool echo);

    static void say(const std::string& line);
    // A line of the old program's interface (a signature's verdict, the key
    // used, the file written, what -ka added): on standard output, where
    // PGP 2.6 printed it and the mail programs that drive pgp read it. The
    // stand-in's own messages and its questions stay on standard error.
    static void sayInterface(const std::string& line);
    // Bytes for the descriptor: converted to the terminal's character set
    // where it is a terminal (see ForTerminal), else as they are.
    static std::string forDescriptor(int fd, std::string_view text);

    // While one lives, say() writes to standard output: the old program's
    // key listings carried their errors there, into the file a batch file
    // redirects the listing to. Prompts stay on standard error.
    class MessagesToStandardOutput {
    public:
        MessagesToStandardOutput();
        ~MessagesToStandardOutput();
        MessagesToStandardOutput(const MessagesToStandardOutput&) = delete;
        MessagesToStandardOutput& operator=(const MessagesToStandardOutput&) = delete;

    private:
        int m_before;
    };

private:
    bool m_interactive;
};

// Overwrites a string holding a secret before it is released.
void Wipe(std::string& secret);
// Keeps the string's buffer out of swap (mlock, where the limit allows);
// its room must be reserved first, as a reallocation moves it.
void LockInMemory(const std::string& secret);
// A copy of a pass phrase in locked memory, with room for any pass phrase.
std::string SecretCopy(const std::string& secret);

// Where pass phrases come from: PGPPASSFD (the first line of that file
// descriptor, for scripts and tests; it serves every request of the run
// until one is refused) or the terminal.
class PassPhraseSource {
public:
    PassPhraseSource(Terminal& terminal, std::optional<int> fd, bool german, bool showPass)
        : m_terminal(terminal), m_fd(fd), m_german(german), m_showPass(showPass)
    {
    }
    ~PassPhraseSource();
    PassPhraseSource(const PassPhraseSource&) = delete;
    PassPhraseSource& operator=(const PassPhraseSource&) = delete;

    // The next pass phrase is typed on the terminal (lines said before it are read).
    bool asksOnTerminal() const { return !m_fd && m_terminal.interactive(); }
    // confirm: ask twice (a new conventional pass phrase); retry: the one given
    // for the same key was refused. keyLines, when given, are said before the
    // question in place of the line naming forWhom. nullopt: none to be had,
    // with the reason told.
    std::optional<std::string> get(const std::string& forWhom, bool confirm, bool retry,
                                   const std::vector<std::string>& keyLines = {});

private:
    Terminal& m_terminal;
    std::optional<int> m_fd;
    bool m_german;
    bool m_showPass;
    bool m_fdRead = false;
    std::optional<std::string> m_fromFd;
};

} // namespace zifran::standin
