#pragma once

#include "tools/pgp/talk.h"

#include <optional>
#include <string>

namespace zifran::standin {

// GnuPG 2 for a PGP directory that has its home: whether it can be used
// (recent enough, its agent answering), and its agent, which no run leaves
// behind.
class Gnupg2Agent {
public:
    Gnupg2Agent(std::string home, std::string gpgProgram, std::string gpgconfProgram, Talk& talk);
    // Stops the agent a gpg of this run may have started.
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

private:
    std::string m_home;
    std::string m_gpgProgram;
    std::string m_gpgconfProgram;
    Talk& m_talk;
    std::optional<bool> m_ready;
    bool m_agentMayRun = false;
};

} // namespace zifran::standin
