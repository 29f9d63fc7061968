#pragma once

#include <optional>
#include <string>

namespace zifran {

// PGP decrypts or verifies a file given nothing but its name, so the command
// is the option letters, the source and an optional " -o " target. A path
// with a blank or a double quote is quoted so that it stays one word.
std::string ComposeDecryptArguments(const std::string& source, const std::string& target, bool recover, bool eyesOnly);

// The name PGP is expected to write: the source without its last extension,
// the part from the last "." of its last component on (the leading dots of a
// hidden file's name do not count), so vertrag.txt.pgp gives vertrag.txt.
// Nothing when that component has no dot: the whole name is the source itself.
std::optional<std::string> DecryptBaseName(const std::string& source);

struct DecryptFields {
    std::string source;
    std::string target;
    bool recover = false;
    bool eyesOnly = false;
};

inline constexpr const char* kDecryptTitle = "Datei entschlüsseln";

// What one press of "Entschlüsseln" (or "PGP-Befehl...") comes to.
struct DecryptPlan {
    enum class Focus { None, Source, Target };
    // Not empty: nothing runs; the message goes to the user, the focus to the field.
    std::string message;
    Focus focus = Focus::None;
    std::string arguments;
    // The target to fill in for later steps, when the field is empty.
    std::optional<std::string> prefill;
    bool runs() const { return message.empty(); }
};

// Checks the source (and a target, when one is given), composes the
// arguments and works out the pre-filled target. The target is never the
// source itself. Relative names are taken from `currentDir` (ending in "/"):
// PGP runs in its own directory, so it must be given the file checked here.
// "~" and "~/" stand for `home`; messages and the pre-fill keep them as typed.
DecryptPlan PlanDecryption(const DecryptFields& fields, const std::string& currentDir, const std::string& home);

// Whose the target field's text is. A name Zifran filled in belongs to its
// source and goes when the source changes, so it never aims the next
// decryption at the earlier file; a target the user gave stays.
class TargetPrefill {
public:
    // Zifran is about to put this name into the target field.
    void filled(const std::string& name) { m_filled = name; }
    // The target field now holds this text.
    void targetChanged(const std::string& target);
    // The target field's text once the source has changed.
    std::string sourceChanged(const std::string& target);

private:
    std::optional<std::string> m_filled;
};

} // namespace zifran
