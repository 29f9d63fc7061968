/*
 * Turns the words of a PGP-style command line into a Command, or into a problem with the word to
 * blame. One pass sorts the words into settings, value options, a single option word and
 * positional words; the option word fixes the action. Only after the pass are value options and
 * the number of positional words checked against that action, and then the positional words are
 * given their meaning by index. Each check returns at the first problem, so later steps rely on
 * the earlier ones having held.
 */
#include "tools/pgp/arguments.h"

#include "platform/text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace zifran::standin {

namespace {

// One row for each accepted spelling after "-k", with what it sets in the Command.
struct KeyOption {
    std::string_view letters; // after "-k"
    Action action;
    ListMode listMode;
    bool armor;
};

// Rows are matched whole, not letter by letter, which is why "xa" and "ax" both appear. The array
// size must equal the number of rows: a spare element would have empty letters and match a bare
// "-k".
constexpr std::array<KeyOption, 13> kKeyOptions = {{
    {"a", Action::KeyAdd, ListMode::Plain, false},
    {"x", Action::KeyExtract, ListMode::Plain, false},
    {"xa", Action::KeyExtract, ListMode::Plain, true},
    {"ax", Action::KeyExtract, ListMode::Plain, true},
    {"s", Action::KeySign, ListMode::Plain, false},
    {"r", Action::KeyRemove, ListMode::Plain, false},
    {"rs", Action::KeyRemoveSig, ListMode::Plain, false},
    {"v", Action::KeyView, ListMode::Plain, false},
    {"vv", Action::KeyView, ListMode::Signatures, false},
    {"vc", Action::KeyView, ListMode::Fingerprint, false},
    {"c", Action::KeyView, ListMode::Check, false},
    {"e", Action::KeyEdit, ListMode::Plain, false},
    {"g", Action::KeyGenerate, ListMode::Plain, false},
}};

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Sets the action and letters from the option word; false when the letters
// are no form of ours.
bool applyOptionWord(const std::string& word, Command& c)
{
    // Drops the dash; the caller only passes words of at least two characters.
    const std::string_view letters = std::string_view(word).substr(1);
    if (letters == "h") {
        c.action = Action::Help;
        return true;
    }
    if (startsWith(letters, "k")) {
        for (const KeyOption& k : kKeyOptions) {
            if (letters.substr(1) == k.letters) {
                c.action = k.action;
                c.listMode = k.listMode;
                c.armor = k.armor;
                return true;
            }
        }
        // Key letters never mix with the single letters below, so an unlisted "-k" word fails
        // here.
        return false;
    }
    // Letters may come in any order and repeat without effect: "-es" and "-se" give the same
    // Command. On an unknown letter the flags set so far stay in c.
    for (char l : letters) {
        switch (l) {
        case 'e': c.publicKey = true; break;
        case 'c': c.conventional = true; break;
        case 's': c.sign = true; break;
        case 'b': c.detached = true; break;
        case 't': c.textMode = true; break;
        case 'a': c.armor = true; break;
        case 'w': c.wipe = true; break;
        case 'p': c.recoverName = true; break;
        case 'm': c.eyesOnly = true; break;
        default: return false;
        }
    }
    const bool decrypting = c.recoverName || c.eyesOnly;
    const bool encrypting = c.publicKey || c.conventional || c.sign || c.textMode || c.armor || c.wipe || c.detached;
    // p and m belong to decrypting, the other letters to encrypting or signing: "-pm" decrypts,
    // "-em" is refused.
    if (decrypting && encrypting)
        return false;
    if (decrypting) {
        c.action = Action::Decrypt;
        return true;
    }
    // t, a and w only modify an action; e and c exclude each other.
    if (c.publicKey && c.conventional)
        return false;
    // A separate signature is a signature alone, as PGP 2.6 made it.
    if (c.detached && (!c.sign || c.publicKey || c.conventional))
        return false;
    // "-ta" ends here, since neither letter says what to do with the file, while "-sta" signs.
    if (!c.publicKey && !c.conventional && !c.sign)
        return false;
    c.action = Action::Encrypt;
    return true;
}

// How many positional words an action takes, and the problem reported when there are fewer than
// the minimum.
struct Slots {
    std::size_t minimum;
    std::size_t maximum;
    ArgumentProblem missing;
};

// The minimum also guards the indexing in ParseArguments: positional[0], or positional[1] for
// KeyExtract, is read unchecked because of it.
Slots slotsFor(Action a)
{
    switch (a) {
    case Action::Encrypt: return {1, SIZE_MAX, ArgumentProblem::MissingFile};
    case Action::Decrypt: return {1, 2, ArgumentProblem::MissingFile};
    case Action::KeyAdd: return {1, 2, ArgumentProblem::MissingFile};
    case Action::KeyExtract: return {2, 3, ArgumentProblem::MissingFile};
    case Action::KeySign:
    case Action::KeyRemove:
    case Action::KeyRemoveSig:
    case Action::KeyEdit: return {1, 2, ArgumentProblem::MissingUserId};
    case Action::KeyView: return {0, 2, ArgumentProblem::None};
    case Action::KeyGenerate:
    case Action::Help: return {0, 0, ArgumentProblem::None};
    }
    return {0, 0, ArgumentProblem::None};
}

// Works on a copy of the result, so the Command returned with a problem is only partly filled.
ParsedArguments fail(ParsedArguments p, ArgumentProblem problem, std::string word)
{
    p.problem = problem;
    p.word = std::move(word);
    return p;
}

} // namespace

bool LooksLikeRing(const std::string& word)
{
    // The length test keeps size() - 4 from wrapping around, and a bare ".pgp" doesn't count as a
    // ring.
    return word.size() > 4 && text::foldCase(word.substr(word.size() - 4)) == ".pgp";
}

// One pass over the words, then the checks of where each may stand: kept in
// one piece because settings, value options, the option word and file names
// share the pass's state (what was seen, and in which order).
ParsedArguments ParseArguments(const std::vector<std::string>& args)
{
    ParsedArguments parsed;
    Command& c = parsed.command;
    std::vector<std::string> positional;
    std::string optionWord;
    std::vector<std::string> valueOptions; // "-o", "-@", "-u" as used, for the placement check

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Comes before any sorting, so it holds for every kind of word; the message gets just the
        // first 40 bytes.
        if (a.size() > kMaxArgumentLength)
            return fail(parsed, ArgumentProblem::Overlong, a.substr(0, 40) + "...");
        if (!a.empty() && a[0] == '+') {
            const std::size_t eq = a.find('=');
            // For "+armor=off" the "=" is at 6, so five characters from index 1 give "armor".
            // "+=off" leaves an empty keyword and is refused.
            std::string keyword = text::trim(a.substr(1, eq == std::string::npos ? std::string::npos : eq - 1));
            if (keyword.empty())
                return fail(parsed, ArgumentProblem::BadOverride, a);
            // The split is at the first "=", so a value may contain more of them. "+armor=" stores
            // an empty value, not "on".
            c.overrides.emplace_back(keyword, eq == std::string::npos ? "on" : text::trim(a.substr(eq + 1)));
            continue;
        }
        // Must precede the next test, which would take a word this short for a file name.
        if (a == "-")
            return fail(parsed, ArgumentProblem::UnknownOption, a); // filter mode is not offered
        // An empty word is kept too, because it holds its place: in -kv "" my.pgp the ring is
        // still the second word.
        if (a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        const std::string_view flag = std::string_view(a).substr(0, 2);
        // Only "-z" is reported, so a pass phrase attached to it doesn't reach the message.
        if (flag == "-z")
            return fail(parsed, ArgumentProblem::PassPhraseOption, "-z");
        // The value is either attached, as in "-oout.txt", or the whole next word, even when that
        // begins with "-".
        if (flag == "-o" || flag == "-@" || flag == "-u") {
            std::string value;
            if (a.size() > 2) {
                value = a.substr(2);
            } else if (i + 1 < args.size()) {
                value = args[++i];
                // The ++i skips this word in the loop, so its length has to be checked here.
                if (value.size() > kMaxArgumentLength)
                    return fail(parsed, ArgumentProblem::Overlong, value.substr(0, 40) + "...");
            } else {
                return fail(parsed, ArgumentProblem::MissingValue, std::string(flag));
            }
            if (value.empty())
                return fail(parsed, ArgumentProblem::MissingValue, std::string(flag));
            // A repeated -o or -u replaces the earlier value, while each -@ adds a file.
            if (flag == "-o")
                c.outputFile = value;
            else if (flag == "-@")
                c.recipientFiles.push_back(value);
            else
                c.signer = value;
            valueOptions.emplace_back(flag);
            continue;
        }
        // There is one option word at most, and it stands before the first positional word: "-e
        // a.txt" works, "a.txt -e" doesn't. Settings and value options may come before it.
        if (!optionWord.empty() || !positional.empty())
            return fail(parsed, ArgumentProblem::UnknownOption, a);
        optionWord = a;
        if (!applyOptionWord(a, c))
            return fail(parsed, ArgumentProblem::BadOptionLetters, a);
    }

    // Waits until the pass is over because -o may precede the option word that decides whether it
    // is allowed. Without an option word the action is still the default Decrypt, which takes -o.
    // -u needs a signature: "-se" accepts it, "-e" doesn't.
    for (const std::string& flag : valueOptions) {
        const bool allowed = (flag == "-o" && (c.action == Action::Encrypt || c.action == Action::Decrypt)) ||
                             (flag == "-@" && c.action == Action::Encrypt) ||
                             (flag == "-u" && ((c.action == Action::Encrypt && c.sign) || c.action == Action::KeySign));
        if (!allowed)
            return fail(parsed, ArgumentProblem::NotAllowedHere, flag);
    }

    const Slots slots = slotsFor(c.action);
    if (positional.size() < slots.minimum) {
        // -kx with only the key still lacks the file; without anything it lacks the key.
        ArgumentProblem missing = slots.missing;
        if (c.action == Action::KeyExtract && positional.empty())
            missing = ArgumentProblem::MissingUserId;
        return fail(parsed, missing, {});
    }
    // Names the first word too many: decrypting with three words reports the third, positional[2].
    if (positional.size() > slots.maximum)
        return fail(parsed, ArgumentProblem::TooManyArguments, positional[slots.maximum]);

    // A missing or empty word leaves the ring unset, which means the default ring.
    auto ringAt = [&](std::size_t index) {
        if (index < positional.size() && !positional[index].empty())
            c.ring = positional[index];
    };
    switch (c.action) {
    case Action::Encrypt:
        c.file = positional[0];
        // Empty words among the recipients are dropped rather than looked up as names.
        for (std::size_t i = 1; i < positional.size(); ++i)
            if (!positional[i].empty())
                c.recipients.push_back(positional[i]);
        break;
    case Action::Decrypt:
        c.file = positional[0];
        if (positional.size() > 1 && !positional[1].empty())
            c.signedFile = positional[1];
        break;
    case Action::KeyAdd:
        c.file = positional[0];
        ringAt(1);
        break;
    case Action::KeyExtract:
        // An empty key is let through here, as it stands for every key; the file is checked after
        // the switch.
        c.userId = positional[0];
        c.file = positional[1];
        ringAt(2);
        break;
    case Action::KeySign:
    case Action::KeyRemove:
    case Action::KeyRemoveSig:
    case Action::KeyEdit:
        // Signing, removing and editing need a named key, so the empty word that stands for every
        // key is refused.
        if (positional[0].empty())
            return fail(parsed, ArgumentProblem::MissingUserId, {});
        c.userId = positional[0];
        ringAt(1);
        break;
    case Action::KeyView:
        // Only a lone word can be a ring in first place. With two words the first is the key
        // whatever its ending: "-kv a.pgp b.pgp" looks for a.pgp in b.pgp.
        if (positional.size() == 1 && LooksLikeRing(positional[0])) {
            ringAt(0);
        } else {
            if (!positional.empty())
                c.userId = positional[0];
            ringAt(1);
        }
        break;
    case Action::KeyGenerate:
    case Action::Help: break;
    }
    // The count check accepts an empty word as present, so an empty file name is caught only here.
    if ((c.action == Action::Encrypt || c.action == Action::Decrypt || c.action == Action::KeyAdd ||
         c.action == Action::KeyExtract) &&
        c.file.empty())
        return fail(parsed, ArgumentProblem::MissingFile, {});
    return parsed;
}

} // namespace zifran::standin
