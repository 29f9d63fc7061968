#pragma once

#include "tools/pgp/config.h"
#include "tools/pgp/gnupg2_agent.h"
#include "tools/pgp/gpg_runner.h"
#include "tools/pgp/key_records.h"
#include "tools/pgp/pgp_files.h"
#include "tools/pgp/talk.h"
#include "tools/pgp/terminal.h"

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zifran::standin {

// What the process was started with, besides its arguments.
struct Environment {
    std::string pgpPath;               // PGPPATH; empty when unset
    bool pgpPassSet = false;           // PGPPASS is set (refused)
    std::optional<std::string> passFd; // PGPPASSFD
    std::string gpgProgram = "gpg1";
    // A PGP directory with a GnuPG 2 home works with these instead.
    std::string gpg2Program = "gpg";
    std::string gpgconfProgram = "gpgconf";
};

// The GnuPG 2 home inside a PGP directory; its presence records that the
// directory works with GnuPG 2.
inline constexpr const char* kGnuPG2Home = "gnupg2";

// The PGP directory (found already, ends in "/") has its GnuPG 2 home.
bool IsGnupg2Dir(const std::string& pgpDir);

// What is wrong with the GnuPG 2 home `home` (a file, a device, a link that
// leads nowhere), as a message; nullopt when it is a directory (or a link to
// one) or missing, which leaves the directory to gpg1.
std::optional<std::string> Gnupg2HomeProblem(const std::string& home, bool german);

// How the stand-in answers the questions gpg1 asks on its command channel.
struct Answers {
    std::set<std::string> yesTo;           // GET_BOOL keywords already confirmed by the user
    std::deque<std::string> editCommands;  // keyedit.prompt lines, in order
    std::deque<bool> delsigAnswers;        // keyedit.delsig.* answers, in order
    bool confirmNewPassPhrase = false;     // a conventional pass phrase is asked twice
    std::optional<std::string> signedFile; // what a separate signature belongs to
    // Every pass phrase request gets this one (a key just made, before and
    // after its subkey); a refused one stops gpg.
    const std::string* passPhrase = nullptr;
    // With passPhrase: the first request gets passPhrase, every later one
    // this (GnuPG 2's --passwd asks the current pass phrase once, then the
    // new one for each key).
    const std::string* newPassPhrase = nullptr;
    int passPhraseRequests = 0;
};

// gpg1, or GnuPG 2 where the PGP directory has its home, run on the PGP
// directory's rings with its settings; the questions on the command channel
// answered, pass phrases included.
class GpgEngine {
public:
    // lock: the PGP directory's, held for the run (or not held at all).
    GpgEngine(const Environment& env, const PgpConfig& config, PgpFiles& files, Talk& talk, std::optional<int> passFd,
              DirLock& lock);
    GpgEngine(const GpgEngine&) = delete;
    GpgEngine& operator=(const GpgEngine&) = delete;

    bool gnupg2() const { return m_gnupg2.has_value(); }
    // gpg1, or a GnuPG 2 that can be used (see Gnupg2Agent::ready); false
    // with the reason told. For a command that asks its user before gpg runs.
    bool ready() { return !m_gnupg2 || m_gnupg2->ready(); }
    // The GnuPG 2 home; empty for gpg1.
    std::string gnupg2Home() const { return m_gnupg2 ? m_gnupg2->home() : std::string(); }
    // GnuPG 2 keeps secret keys with its agent: secring.pgp then holds the
    // public keys of the secret keys there, so that a secret ring exists
    // where there are secret keys. Rewritten after the commands that may
    // change them; after an import of public keys only where the agent
    // holds a key that secring.pgp lacks (its public key may have come).
    void refreshSecretRing(bool publicKeysOnly = false);
    // gpg1 changes this copy of the secret ring in place of the ring, from
    // now on; nullopt: the ring again.
    void useSecretRing(std::optional<std::string> copy) { m_secretRingCopy = std::move(copy); }
    // Long key IDs of the user's own keys (primary keys). For GnuPG 2 from
    // secring.pgp where it is current, so that no agent need be asked.
    std::set<std::string> ownKeyIds();
    // Before the command, with the directory's lock taken (see Gnupg2Agent::begin).
    void begin()
    {
        if (m_gnupg2)
            m_gnupg2->begin();
    }

    // outputFd: gpg1's standard output goes there (see GpgCall::outputFd).
    // ringCopyFd: gpg1 reads this copy of some of the ring's keys (see
    // CopyKeyBlocks) in place of the ring.
    // optionsFd, errorFd, writeBack: see GpgCall (optionsFd only with ringCopyFd).
    GpgResult run(const std::string& ring, std::vector<std::string> args, Answers answers = {},
                  bool captureOutput = false, int outputFd = -1, int ringCopyFd = -1, int optionsFd = -1,
                  int errorFd = -1, bool writeBack = true);
    // trustAll: keys count as valid without certification (not for key
    // generation, where gpg1 then fails on a missing trust database).
    GpgResult runInTerminal(const std::string& ring, std::vector<std::string> args, bool trustAll = true);
    // gpg1 on ring copies that exist only as descriptors (see
    // GpgCall::ringFd), all at once; the results in the same order.
    std::vector<GpgResult> runOnRingCopies(const std::vector<int>& ringFds, const std::vector<std::string>& args);

    // Keys of a ring, with fingerprints, as gpg1 lists them; listCommand is
    // --list-keys, --list-sigs or --check-sigs. nullopt (with the message told)
    // when the ring cannot be read; MD5 allowed, as for PGP 2.6 keys. gpg1 takes minutes for a large ring with
    // signatures, so the commands read the ring themselves (ring_queries.h);
    // this stays to hold that reading against gpg1's.
    std::optional<std::vector<Key>> listKeys(const std::string& ring, const std::string& listCommand);
    std::vector<Key> listSecretKeys();
    // A key file of the GnuPG 2 home that the agent cannot read, for the
    // first of these long key IDs (primary keys or subkeys of the ring) that
    // has one: the file, relative to the home, and what is wrong with it.
    struct KeyFileDamage {
        std::string file;
        std::string problem;
    };
    std::optional<KeyFileDamage> damagedKeyFile(const std::string& ring, const std::set<std::string>& keyIds);
    // A new key's pass phrase, typed twice (see PassPhraseSource::get);
    // the caller wipes it.
    std::optional<std::string> newPassPhrase() { return m_passPhrases.get({}, true, false); }
    // The pass phrase of a secret key, asked once.
    std::optional<std::string> passPhraseFor(const std::string& userId)
    {
        return m_passPhrases.get(userId, false, false);
    }
    // GnuPG 2: whether the pass phrase unlocks the key and all its subkeys.
    bool unlocks(const std::string& ring, const std::string& keyHandle, const std::string& passPhrase);
    // The file the user named for a separate signature, when asked.
    const std::optional<std::string>& typedSignedFile() const { return m_typedSignedFile; }

    // gpg's own messages reach the terminal at VERBOSE = 2; below, they are
    // held back, to be said once after a failure the stand-in names only in
    // general words (sayHeldBack), so that the terminal speaks PGP 2.6.
    void passOn(std::string_view messages);
    void sayHeldBack();
    // The lines said before a pass phrase is asked on the terminal, for the
    // long key ID of the key's primary key: the key as the user knows it.
    // Without them (or for a key they do not know) the user ID gpg names.
    void describeKeysWith(std::function<std::vector<std::string>(const std::string& keyId)> describe)
    {
        m_describeKey = std::move(describe);
    }
    // The primary keys whose lines were said before asking their pass phrase.
    const std::set<std::string>& keysDescribed() const { return m_keysDescribed; }

private:
    std::vector<std::string> baseArgs(const std::string& ring, bool interactive, bool trustAll = true) const;
    // secring.pgp's bytes when it holds the public keys of exactly the
    // agent's keys: written after the agent's keys last changed, and one
    // public key or subkey for each of them. "" for none at all.
    std::optional<std::string> currentSecretRing() const;
    std::optional<std::string> answer(Answers& answers, const StatusLine& request,
                                      const std::vector<StatusLine>& status);
    // mayStartAgent: false where the calls run with --no-autostart.
    GpgResult start(const GpgCall& call, bool mayStartAgent = true);
    std::vector<GpgResult> start(const std::vector<GpgCall>& calls, bool mayStartAgent = true);

    // Bytes an output leaves free on its disk (see PgpConfig::keepFreeMb).
    std::uint64_t keepFree(int outputFd) const;

    std::string m_gpgProgram;
    int m_verbose;
    std::optional<std::uint64_t> m_keepFreeMb;
    PgpFiles& m_files;
    Talk& m_talk;
    PassPhraseSource m_passPhrases;
    std::optional<Gnupg2Agent> m_gnupg2; // for a GnuPG 2 directory
    std::optional<std::string> m_typedSignedFile;
    std::optional<std::string> m_secretRingCopy;
    std::vector<std::string> m_heldBack;
    std::size_t m_heldBackBytes = 0;
    std::function<std::vector<std::string>(const std::string&)> m_describeKey;
    std::set<std::string> m_keysDescribed;
};

} // namespace zifran::standin
