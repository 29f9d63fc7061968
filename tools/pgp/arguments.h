#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The PGP 2.6 command line as the stand-in accepts it.
namespace zifran::standin {

enum class Action {
    Encrypt,      // -e, -c, -s, -sb, -t with s (letters combined)
    Decrypt,      // no option word, or p and m only; a separate signature may name its file
    KeyAdd,       // -ka FILE [RING]
    KeyExtract,   // -kx[a] KEY FILE [RING]
    KeySign,      // -ks KEY [RING]
    KeyRemove,    // -kr KEY [RING]
    KeyRemoveSig, // -krs KEY [RING]
    KeyView,      // -kv, -kvv, -kvc, -kc [KEY] [RING]
    KeyEdit,      // -ke KEY [RING]
    KeyGenerate,  // -kg
    Help,         // -h
};

enum class ListMode { Plain, Signatures, Fingerprint, Check };

struct Command {
    Action action = Action::Decrypt;
    ListMode listMode = ListMode::Plain;

    bool publicKey = false;    // e
    bool conventional = false; // c
    bool sign = false;         // s
    bool detached = false;     // b: the signature alone, beside its file
    bool textMode = false;     // t
    bool armor = false;        // a, also -kxa
    bool wipe = false;         // w
    bool recoverName = false;  // p
    bool eyesOnly = false;     // m

    std::string file;                        // the file to work on, or the key file
    std::optional<std::string> signedFile;   // decrypting a separate signature: the file it signs
    std::vector<std::string> recipients;     // words after the file
    std::vector<std::string> recipientFiles; // -@FILE, in order
    std::optional<std::string> outputFile;   // -o FILE
    std::optional<std::string> signer;       // -u KEY
    std::optional<std::string> userId;       // key commands; "" stands for every key
    std::optional<std::string> ring;         // key commands; unset: the default ring
    // +keyword=value, in order; a bare +keyword carries "on".
    std::vector<std::pair<std::string, std::string>> overrides;
};

enum class ArgumentProblem {
    None,
    UnknownOption,    // a "-" word that is no option of ours
    BadOptionLetters, // an option word with letters that do not go together
    MissingValue,     // -o, -@ or -u at the end
    MissingFile,      // no file where the command needs one
    MissingUserId,    // a key command without its key
    TooManyArguments, // a word that the command has no place for
    NotAllowedHere,   // -o, -@ or -u with a command that takes none
    PassPhraseOption, // -z: a pass phrase on the command line
    BadOverride,      // +keyword without a keyword
    Overlong,         // a word longer than any path or user ID can be
};

struct ParsedArguments {
    Command command;
    ArgumentProblem problem = ArgumentProblem::None;
    std::string word; // the offending word, for the message
};

// Longest word accepted; PGP 2.6 itself stopped far below this.
inline constexpr std::size_t kMaxArgumentLength = 4096;

ParsedArguments ParseArguments(const std::vector<std::string>& args);

// True when the only word after a key view names a ring rather than a user ID:
// "-kv pubring.pgp" lists that ring, "-kv anna" looks for anna in the default ring.
bool LooksLikeRing(const std::string& word);

} // namespace zifran::standin
