/*
 * Turns what the user entered for a decryption into either a refusal with a message or the
 * arguments for PGP. PlanDecryption makes the typed names absolute, checks the source before the
 * target, and composes the arguments only when both pass. It may also propose a target name for
 * the field, which the command itself does not contain. TargetPrefill then remembers that proposal
 * until the user edits it or the source changes.
 */
#include "decrypt/decrypt_command.h"

#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "platform/words.h"

#include <filesystem>
#include <system_error>

namespace zifran {

namespace {

constexpr const char* kCheck = "\r\nBitte Angaben überprüfen.";

// Only the last component counts: a "*" in a directory's name does not make the path a pattern.
bool hasPattern(const std::string& path)
{
    return fs::fileName(fs::normalizeSeparators(path)).find_first_of("*?") != std::string::npos;
}

bool sameFile(const std::string& a, const std::string& b)
{
    // With an error code equivalent() does not throw; a target that does not exist yet simply
    // counts as another file. Links to the same file count as equal.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

DecryptPlan refuse(std::string message, DecryptPlan::Focus focus)
{
    DecryptPlan plan;
    plan.message = std::move(message);
    plan.focus = focus;
    return plan;
}

// Empty when the source names one ordinary file, else why not.
std::string sourceProblem(const std::string& typed, const std::string& source)
{
    // Comes first, so an existing file whose name really contains "*" or "?" is accepted and not
    // taken for a pattern.
    if (fs::isRegularFile(source))
        return {};
    std::string ambiguity = fs::ambiguity(source);
    if (!ambiguity.empty())
        return ambiguity + kCheck;
    // PGP takes one file; a pattern is not expanded for it.
    if (hasPattern(source) && FileMatches(source))
        return "Die Angabe " + typed +
               " ist ein Suchmuster und keine einzelne Datei.\r\n"
               "Bitte wählen Sie die Datei zum Entschlüsseln aus.";
    return "Die Datei " + typed + " wurde nicht gefunden." + kCheck;
}

std::string targetProblem(const std::string& typed, const std::string& target, const std::string& source)
{
    const fs::Lookup written = fs::lookUpForWriting(target);
    // Everything below dereferences written.path, so this test has to stay ahead of it.
    if (!written.path)
        return written.ambiguity + kCheck;
    if (fs::isDirectory(*written.path))
        return "Die Zieldatei " + typed + " ist ein Verzeichnis." + kCheck;
    const std::string dir = fs::directoryOf(*written.path);
    if (!dir.empty() && !fs::isDirectory(dir))
        return "Das Verzeichnis der Zieldatei " + typed + " wurde nicht gefunden." + kCheck;
    if (sameFile(fs::resolve(source).value_or(source), *written.path))
        return "Die Zieldatei " + typed +
               " ist die Datei zum Entschlüsseln selbst und würde dabei überschrieben.\r\n"
               "Bitte geben Sie eine andere Zieldatei an.";
    return {};
}

} // namespace

std::string ComposeDecryptArguments(const std::string& source, const std::string& target, bool recover, bool eyesOnly)
{
    // With both flags the letters join into one word: brief.pgp and brief.txt give "-pm brief.pgp
    // -o brief.txt".
    std::string options;
    if (recover)
        options += 'p';
    if (eyesOnly)
        options += 'm';
    if (!options.empty())
        options = "-" + options + " ";
    std::string arguments = options + quoteIfBlank(source);
    if (!target.empty())
        arguments += " -o " + quoteIfBlank(target);
    return arguments;
}

std::optional<std::string> DecryptBaseName(const std::string& source)
{
    const size_t slash = source.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t first = source.find_first_not_of('.', nameStart);
    if (first == std::string::npos)
        return std::nullopt;
    // This searches the whole path, so the dot may belong to a directory or to the leading dots.
    // Both lie before `first`: in "a.b/brief" the dot is at 1 and `first` at 4, so there is no
    // base name.
    const size_t dot = source.find_last_of('.');
    if (dot == std::string::npos || dot < first)
        return std::nullopt;
    return source.substr(0, dot);
}

DecryptPlan PlanDecryption(const DecryptFields& fields, const std::string& currentDir, const std::string& home)
{
    using Focus = DecryptPlan::Focus;
    const auto path = [&](const std::string& typed) {
        return fs::fromDirectory(fs::expandHome(typed, home), currentDir);
    };
    const std::string source = path(fields.source);
    if (std::string problem = sourceProblem(fields.source, source); !problem.empty())
        return refuse(std::move(problem), Focus::Source);

    // The target is used whenever the field holds text, also while it is disabled.
    const std::string target = path(fields.target);
    if (!fields.target.empty())
        if (std::string problem = targetProblem(fields.target, target, source); !problem.empty())
            return refuse(std::move(problem), Focus::Target);

    DecryptPlan plan;
    plan.arguments = ComposeDecryptArguments(source, target, fields.recover, fields.eyesOnly);
    if (fields.target.empty()) {
        // Taken from the typed text, so "~" survives in the field; only the test for a free name
        // uses the full path. A name that exists or is ambiguous is not proposed.
        const std::optional<std::string> base = DecryptBaseName(fields.source);
        if (base) {
            const std::string named = path(*base);
            if (!fs::exists(named) && fs::ambiguity(named).empty())
                plan.prefill = base;
        }
    }
    return plan;
}

void TargetPrefill::targetChanged(const std::string& target)
{
    if (m_filled && target != *m_filled)
        m_filled.reset();
}

std::string TargetPrefill::sourceChanged(const std::string& target)
{
    if (!m_filled)
        return target;
    // Forgotten before the caller empties the field, so the change that follows finds no name to
    // compare.
    m_filled.reset();
    // The next run fills in the name for the new source.
    return {};
}

} // namespace zifran
