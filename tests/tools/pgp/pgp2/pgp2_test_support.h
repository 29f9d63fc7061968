#pragma once

// Shared by the tests of PGP 2.6's formats: the fixtures the real PGP 2.6.3
// wrote, and the live program where PGP263 names it.
#include "tools/pgp/standin_harness.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zifran::pgp2::test {

inline const std::string kData = ZIFRAN_TEST_DATA "/pgp263/";

inline std::string Fixture(const std::string& name)
{
    return zifran::test::readBytes(kData + name);
}

inline const char* const kNoPgp263 = "PGP263 is not set: the checks against the real PGP 2.6.3 are skipped "
                                     "(PGP263=\"$(../shared/pgp263/build)\" runs them)";

// The real program in a scratch directory holding both key pairs of its tests.
class RealPgp {
public:
    static std::optional<std::string> Program()
    {
        const char* p = std::getenv("PGP263");
        return p && *p ? std::optional<std::string>(p) : std::nullopt;
    }
    explicit RealPgp(std::string program) : m_program(std::move(program))
    {
        for (const char* f : {"pubring.pgp", "secring.pgp", "randseed.bin"})
            std::filesystem::copy_file(kData + f, m_dir.path() + f);
    }
    const zifran::test::TempDir& dir() const { return m_dir; }
    standin::test::Outcome run(std::vector<std::string> args, const std::string& phrase = "this is a test") const
    {
        args.insert(args.begin(), m_program);
        standin::test::RunOptions o;
        o.cwd = m_dir.path();
        o.env["PGPPATH"] = m_dir.path();
        o.env["PGPPASS"] = std::nullopt;
        o.passFd = phrase + "\n";
        return standin::test::RunProgram(args, o);
    }

private:
    std::string m_program;
    zifran::test::TempDir m_dir{"zifran-pgp263"};
};

// The lines of PGP 2.6's output (or the stand-in's) that users and mail
// programs act on: the verdicts and file lines (or, for -ka, its summaries),
// with the blank lines between them, but no bells, progress dots or other talk.
inline std::vector<std::string> InterfaceLines(const std::string& out, bool summaryOnly)
{
    static const std::regex kInterface("(Key for user ID: |Good signature from user |Bad signature from user "
                                       "|WARNING: Bad signature, |Signature made |Plaintext filename: |Ciphertext "
                                       "file: |Transport armor file: |Clear signature file: |Signature file: "
                                       "|WARNING:  Because this public key |signature, it is not known with high "
                                       "|actually belongs to: |[0-9]+-bit key, key ID ).*");
    static const std::regex kSummary("(Keyfile contains:| +[0-9]+ new .*|No new keys or signatures in keyfile\\.)");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\a');
        std::erase(line, '\r');
        if (line.empty()) {
            if (!lines.empty() && !lines.back().empty())
                lines.push_back(line);
        } else if (std::regex_match(line, summaryOnly ? kSummary : kInterface)) {
            lines.push_back(line);
        }
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace zifran::pgp2::test
