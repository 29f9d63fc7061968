#pragma once

#include "tools/pgp/dir_lock.h"
#include "tools/pgp/talk.h"

#include <optional>
#include <string>
#include <string_view>

namespace zifran::standin {

// The agent's settings in the home: it keeps no pass phrase beyond the
// operation that needed it, so a killed run leaves no unlocked key behind.
inline constexpr const char* kAgentSettings = "gpg-agent.conf";
extern const char* const kAgentSettingsText;

// The agent keeps each secret key in a file of its own, named after the
// key's keygrip.
inline constexpr const char* kKeyFilesDir = "private-keys-v1.d";

// Whether the bytes are a key file the agent can read: an S-expression of a
// (protected or shadowed) private key, in the canonical form or in the
// name-value form's "Key:" entry, whole.
bool ReadsAsKeyFile(std::string_view bytes);

// What is wrong with the key file of this keygrip in the home, as a reason
// to fit "the key file ... %": nullopt when it reads, or when there is none
// (no secret key there).
std::optional<std::string> KeyFileProblem(const std::string& home, const std::string& keygrip, bool german);

// GnuPG 2 for a PGP directory that has its home: whether it can be used
// (recent enough, its agent answering), and its agent, which is shared by
// the runs in the directory at the time and outlives none of them. The
// directory's lock tells who else is there.
class Gnupg2Agent {
public:
    Gnupg2Agent(std::string home, std::string gpgProgram, std::string gpgconfProgram, Talk& talk, DirLock& lock);
    // Stops the agent when this run is the last in the directory.
    ~Gnupg2Agent();
    Gnupg2Agent(const Gnupg2Agent&) = delete;
    Gnupg2Agent& operator=(const Gnupg2Agent&) = delete;

    const std::string& home() const { return m_home; }
    const std::string& program() const { return m_gpgProgram; }
    // GnuPG 2 there, recent enough, its agent answering or absent; false
    // with the message told otherwise. Found out once per run.
    bool ready();
    // A gpg is about to run: the agent it may start goes with this object.
    void gpgRuns() { m_agentMayRun = true; }
    // Before the command: the agent's settings in place, and an agent that
    // no live run uses (a killed run's) ended.
    void begin();

private:
    void killAgent();
    // Where the agent listens; empty when gpgconf cannot say.
    const std::string& socketPath();

    std::string m_home;
    std::string m_gpgProgram;
    std::string m_gpgconfProgram;
    Talk& m_talk;
    DirLock& m_lock;
    std::optional<bool> m_ready;
    std::optional<std::string> m_socket;
    bool m_agentMayRun = false;
    bool m_agentHung = false; // found silent before the command
};

} // namespace zifran::standin
