#pragma once

// Shared by the tests of PGP 2.6's formats: the fixtures the real PGP 2.6.3
// wrote, and the live program where PGP263 names it.
#include "tools/pgp/standin_harness.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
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

} // namespace zifran::pgp2::test
