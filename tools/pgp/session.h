#pragma once

#include "tools/pgp/arguments.h"
#include "tools/pgp/config.h"
#include "tools/pgp/gpg_runner.h"
#include "tools/pgp/key_records.h"
#include "tools/pgp/messages.h"
#include "tools/pgp/ring_queries.h"
#include "tools/pgp/terminal.h"
#include "tools/pgp/work_file.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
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

// How the stand-in answers the questions gpg1 asks on its command channel.
struct Answers {
    std::set<std::string> yesTo;          // GET_BOOL keywords already confirmed by the user
    std::deque<std::string> editCommands; // keyedit.prompt lines, in order
    std::deque<bool> delsigAnswers;       // keyedit.delsig.* answers, in order
    bool confirmNewPassPhrase = false;    // a conventional pass phrase is asked twice
    std::optional<std::string> signedFile; // what a separate signature belongs to
};

// One run of the stand-in: the PGP directory, its settings and the terminal.
class Session {
public:
    Session(const Environment& env, std::string pgpDir, PgpConfig config, std::optional<int> passFd);
    // Stops the GnuPG 2 agent this run may have started.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool gnupg2() const { return !m_gpg2Home.empty(); }
    // GnuPG 2 keeps secret keys with its agent: secring.pgp then holds the
    // public keys of the secret keys there, so that a secret ring exists
    // where there are secret keys. Rewritten after the commands that may
    // change them.
    void refreshSecretRing();

    bool german() const { return m_config.german; }
    const PgpConfig& config() const { return m_config; }
    Terminal& terminal() { return m_terminal; }
    void say(Msg message, std::initializer_list<std::string> args = {}) const;
    // A yes/no question; end of input counts as no.
    bool askYesNo(Msg question, std::initializer_list<std::string> args = {});

    // The public ring a command works on, absolute. A name without directory
    // that is not found from the current directory is looked for in the PGP
    // directory; ".pgp" is tried for a name without extension. Names match
    // without regard to case. nullopt (with the message told) when it does not
    // exist and may not be created, or when the name is something other than
    // a file (a directory, say).
    std::optional<std::string> findRing(const std::optional<std::string>& given, bool mayCreate);
    std::string defaultRingName() const;
    const std::string& secretRing() const { return m_secretRing; }

    // An existing regular file named on the command line; otherwise the
    // message is told and exitCode set.
    std::optional<std::string> findInputFile(const std::string& given, int& exitCode);

    // The output name to use: where the proposal lands (an existing name that
    // differs only in letter case is that file), or after "Overwrite? No" a
    // name the user types. Never the input itself (links and letter case
    // resolved): a proposal naming it is refused, a typed one asked again.
    // nullopt, with the message told, when nothing may be written.
    std::optional<std::string> chooseOutputName(std::string proposal, const std::optional<std::string>& input);
    // True, with the message told, when a file written under `name` would
    // replace `input`.
    bool refuseAsOutput(const std::string& name, const std::string& input) const;

    // A work file beside the target, or nullopt with the reason told.
    std::optional<WorkFile> workFileFor(const std::string& target);

    // outputFd: gpg1's standard output goes there (see GpgCall::outputFd).
    // ringCopyFd: gpg1 reads this copy of some of the ring's keys (see
    // CopyKeyBlocks) in place of the ring.
    GpgResult runGpg(const std::string& ring, std::vector<std::string> args, Answers answers = {},
                     bool captureOutput = false, int outputFd = -1, int ringCopyFd = -1);
    // trustAll: keys count as valid without certification (not for key
    // generation, where gpg1 then fails on a missing trust database).
    GpgResult runGpgInTerminal(const std::string& ring, std::vector<std::string> args, bool trustAll = true);

    // Keys of a ring, with fingerprints, as gpg1 lists them; listCommand is
    // --list-keys, --list-sigs or --check-sigs. nullopt (with the message told)
    // when the ring cannot be read. gpg1 takes minutes for a large ring with
    // signatures, so the commands read the ring themselves (ring_queries.h);
    // this stays to hold that reading against gpg1's.
    std::optional<std::vector<Key>> listKeysWithGpg(const std::string& ring, const std::string& listCommand);
    std::vector<Key> listSecretKeys();
    // gpg1 on ring copies that exist only as descriptors (see
    // GpgCall::ringFd), all at once; the results in the same order.
    std::vector<GpgResult> runGpgOnRingCopies(const std::vector<int>& ringFds, const std::vector<std::string>& args);

    // The public ring read from its packets, without gpg1: opened (nullopt
    // with the message told when it cannot be), with the options to read it.
    std::optional<RingFile> openRing(const std::string& ring, const std::string& shownName);
    const ReadOptions& ringOptions();
    // Tells what damage a reading of the ring met: that it could not be read
    // at all (true), or that the keys after the damage were not read.
    bool reportDamage(const std::optional<RingDamage>& damage, bool anyKey, const std::string& shownName) const;

    enum class Lookup { Found, NotFound, Unreadable };
    // The first key of the ring that the user ID names (the old program's
    // rule, see KeyMatches), or the key with this long key ID. Unreadable
    // rings are reported here; a key not found is left to the caller.
    Lookup findKeyInRing(const std::string& ring, const std::string& userId, bool signerNames, Key& key);
    Lookup findKeyById(const std::string& ring, const std::string& keyId, bool signerNames, Key& key);

    // The key to sign with: the first secret key that the -u argument names
    // (any secret key without one) and whose public key may sign. nullopt with
    // the message told when there is none.
    std::optional<RingKey> findSigner(const std::optional<std::string>& userId, const std::string& ring);

private:
    std::vector<std::string> baseArgs(const std::string& ring, bool interactive, bool trustAll = true) const;
    GpgResult run(const GpgCall& call);
    // GnuPG 2 there, recent enough, its agent answering or absent; false
    // with the message told otherwise.
    bool gnupg2Ready();
    std::vector<GpgResult> run(const std::vector<GpgCall>& calls);

    Lookup findInRing(const std::string& ring, const std::string& shownName, const RingScanner::Wanted& wanted,
                      bool signerNames, Key& key);

    Environment m_env;
    std::string m_pgpDir; // absolute, ends in "/"
    PgpConfig m_config;
    std::string m_secretRing;
    Terminal m_terminal;
    PassPhraseSource m_passPhrases;
    std::optional<TrustFlags> m_trust;
    ReadOptions m_ringOptions;
    std::string m_gpg2Home; // empty for gpg1
    std::optional<bool> m_gnupg2Ready;
    bool m_agentMayRun = false;
};

int Encrypt(Session& session, const Command& command);
int Decrypt(Session& session, const Command& command);
int AddKeys(Session& session, const Command& command);
int ExtractKey(Session& session, const Command& command);
int SignKey(Session& session, const Command& command);
int RemoveKey(Session& session, const Command& command);
int RemoveSignatures(Session& session, const Command& command);
int ViewKeys(Session& session, const Command& command);

// -kc: the keys the request names with their signatures checked by gpg1,
// which checks a whole large ring only in minutes (it looks up each signer
// from the ring's start): here it checks keysPerCheck keys at a time. The
// listing goes to `write`. Returns 0, or the exit code of a failure with the
// message told.
struct CheckedListing {
    int matches = 0;
    int badSignatures = 0;
};
inline constexpr std::size_t kKeysPerCheck = 25;
int CheckKeys(Session& session, const std::string& ring, const ListingRequest& request,
              const std::function<bool(std::string_view)>& write, CheckedListing& checked,
              std::size_t keysPerCheck = kKeysPerCheck);
int EditKey(Session& session, const Command& command);
int GenerateKey(Session& session, const Command& command);

// The whole run: arguments parsed, the PGP directory and config.txt read,
// the command carried out. Returns the exit code.
int RunStandIn(const std::vector<std::string>& args, const Environment& env);

} // namespace zifran::standin
