// The stand-in's argument parser on hostile argument lists (one word per line).
#include "fuzzing/fuzz_support.h"
#include "tools/pgp/arguments.h"

namespace {

using namespace zifran::standin;
using zifran::fuzz::check;

bool needsFile(Action a)
{
    return a == Action::Encrypt || a == Action::Decrypt || a == Action::KeyAdd || a == Action::KeyExtract;
}

// "" names every key, which only an extraction may ask for.
bool needsOneKey(Action a)
{
    return a == Action::KeySign || a == Action::KeyRemove || a == Action::KeyRemoveSig || a == Action::KeyEdit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args = zifran::fuzz::splitAt(zifran::fuzz::bytes(data, size), '\n');
    // At most one empty word is dropped from the end. Empty words further up stay in the list and
    // reach the parser as arguments.
    if (!args.empty() && args.back().empty())
        args.pop_back();
    const ParsedArguments parsed = ParseArguments(args);
    // A refused list is a valid result, and its command is not looked at. The checks below bind
    // accepted commands only.
    if (parsed.problem != ArgumentProblem::None)
        return 0;

    const Command& c = parsed.command;
    for (const std::string& a : args)
        check(a.size() <= kMaxArgumentLength, "an overlong word was accepted");
    check(!needsFile(c.action) || !c.file.empty(), "a command that needs a file got none");
    check(!needsOneKey(c.action) || (c.userId && !c.userId->empty()), "a key command got no key");
    // Only the presence of a key is checked here. An extraction with an empty user ID passes,
    // while the check above turns the same ID down for the actions in needsOneKey.
    check(c.action != Action::KeyExtract || c.userId, "an extraction got no key");
    check(!c.outputFile || c.action == Action::Encrypt || c.action == Action::Decrypt, "-o with a key command");
    check(c.recipientFiles.empty() || c.action == Action::Encrypt, "-@ without encryption");
    // Signing a key may name a signer while c.sign is false, so the action counts as signing by
    // itself.
    check(!c.signer || c.sign || c.action == Action::KeySign, "-u without signing");
    check(!(c.publicKey && c.conventional), "-e and -c together");
    // Signing alone is enough: with c.sign set, both publicKey and conventional may be false.
    if (c.action == Action::Encrypt)
        check(c.publicKey || c.conventional || c.sign, "encryption that neither encrypts nor signs");
    for (const std::string& r : c.recipients)
        check(!r.empty(), "an empty recipient");
    if (c.ring)
        check(!c.ring->empty(), "an empty ring name");
    return 0;
}
