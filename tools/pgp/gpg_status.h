#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// gpg1's --status-fd lines ("[GNUPG:] KEYWORD ARGS") and what they tell about a run.
namespace zifran::standin {

struct StatusLine {
    std::string keyword;
    std::string args;
};

std::optional<StatusLine> ParseStatusLine(std::string_view line);

bool Seen(const std::vector<StatusLine>& status, std::string_view keyword);
// The first word of the arguments of the first line with this keyword.
std::string FirstArgument(const std::vector<StatusLine>& status, std::string_view keyword);

// "%XX" escapes of status arguments undone.
std::string PercentUnescape(std::string_view s);

enum class SignatureCheck { None, Good, Bad, NoKey };

struct DecryptOutcome {
    // Incomplete: the message opened, but gpg1 failed before its end (a
    // truncated message without integrity check, a read error).
    enum class Kind {
        Plaintext,
        DetachedSignature,
        NotPgp,
        NoSecretKey,
        BadPassPhrase,
        Damaged,
        Incomplete
    } kind = Kind::Damaged;
    SignatureCheck signature = SignatureCheck::None;
    bool textLiteral = false; // the literal data is marked as text
    bool encrypted = false;   // public-key or conventional encryption, not only a signature
    std::string storedName;   // the file name in the literal data
    std::string signerKeyId;  // for a signature whose key is missing
};

// What a decryption run gave, from its status lines, its exit code and the
// number of bytes it wrote. Plaintext only for a complete run: exit 0, or the
// exit gpg1 gives for a signature it found bad (1) or could not check (2).
DecryptOutcome ClassifyDecryption(const std::vector<StatusLine>& status, int gpgExit, std::uint64_t written);

// A message was decrypted (BEGIN_DECRYPTION) that carries none of the
// integrity protection newer programs add (no MDC, no AEAD): PGP 2.6's
// form, or one made like it.
bool WithoutIntegrityProtection(const std::vector<StatusLine>& status);

// The last pass phrase request of the run was refused.
bool PassPhraseRejected(const std::vector<StatusLine>& status);

} // namespace zifran::standin
