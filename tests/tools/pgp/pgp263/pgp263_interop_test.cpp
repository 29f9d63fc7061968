// The stand-in beside the real PGP 2.6.3 (the program PGP263 names): each
// writes, the other reads, on the two key pairs of PGP 2.6.3's own tests.
// Without PGP263 the table is skipped; the rows on fixtures made with the
// real program run always.
#include "tools/pgp/pgp2/pgp2_test_support.h"
#include "tools/pgp/standin_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace zifran::standin::test {
namespace {

using ::testing::HasSubstr;
using zifran::test::fileExists;
using zifran::test::readBytes;

const std::string kData = ZIFRAN_TEST_DATA "/pgp263/";
const std::string kSetup = ZIFRAN_BIN_DIR "/setup-pgp-dir";
const std::string kPhrase = "this is a test"; // both key pairs
const std::string kText = "Hallo Austin,\nein Brief wie 1996.\n";

enum class Engine { Gpg1, Gnupg2 };

const char* NameOf(Engine e)
{
    return e == Engine::Gpg1 ? "gpg1" : "GnuPG 2";
}

std::string Pgp263Program()
{
    const char* program = std::getenv("PGP263");
    return program ? program : "";
}

void CopyFixture(const std::string& name, const std::string& dir, const std::string& as = {})
{
    std::filesystem::copy_file(kData + name, dir + (as.empty() ? name : as),
                               std::filesystem::copy_options::overwrite_existing);
}

// The real program in a directory of its own with both key pairs.
class RealPgp {
public:
    explicit RealPgp(std::string program) : m_program(std::move(program))
    {
        for (const char* f : {"pubring.pgp", "secring.pgp", "randseed.bin"})
            CopyFixture(f, path());
    }
    const std::string& path() const { return m_dir.path(); }
    std::string write(const std::string& name, const std::string& bytes) const { return m_dir.write(name, bytes); }
    // Standard input is empty, so a question it asks is answered with No.
    Outcome run(std::vector<std::string> args, const std::optional<std::string>& phrase = {}) const
    {
        args.insert(args.begin(), m_program);
        RunOptions o;
        o.cwd = path();
        o.env["PGPPATH"] = path();
        o.env["PGPPASS"] = std::nullopt;
        if (phrase)
            o.passFd = *phrase + "\n";
        return RunProgram(args, o);
    }

private:
    std::string m_program;
    zifran::test::TempDir m_dir{"zifran-pgp263"};
};

// A PGP directory of the stand-in for the engine; with gpg1 it holds both
// key pairs (GnuPG 2 cannot hold version 3 keys).
class StandInDir {
public:
    explicit StandInDir(Engine engine) : m_dir(false)
    {
        if (engine == Engine::Gnupg2) {
            m_setup = RunProgram({kSetup, m_dir.path(), "--engine", "gnupg2"});
        } else {
            CopyFixture("pubring.pgp", path());
            CopyFixture("secring.pgp", path());
            m_setup.exitCode = 0;
        }
    }
    const Outcome& setup() const { return m_setup; }
    const std::string& path() const { return m_dir.path(); }
    std::string write(const std::string& name, const std::string& bytes) const { return m_dir.write(name, bytes); }
    Outcome pgp(const std::vector<std::string>& args, const std::optional<std::string>& phrase = {}) const
    {
        RunOptions o;
        if (phrase)
            o.passFd = *phrase + "\n";
        return m_dir.pgp(args, o);
    }
    std::vector<std::string> workFiles() const { return m_dir.workFiles(); }

private:
    PgpDir m_dir;
    Outcome m_setup;
};

std::string StripFinalLineEnds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

const char* const kNoPgp263 = "PGP263 is not set: the rows against the real PGP 2.6.3 are skipped "
                              "(PGP263=\"$(../shared/pgp263/build)\" runs them)";

class Pgp263 : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string program = Pgp263Program(); !program.empty())
            real.emplace(program);
    }
    std::optional<RealPgp> real;
};

// What the stand-in writes to PGP 2.6 keys, PGP 2.6 reads: the text, and the
// signer when signed (taustin signs, austin receives).
TEST_F(Pgp263, ReadsWhatTheStandInWrites)
{
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    const struct {
        std::vector<std::string> args;
        bool signs;
        bool exactText;
    } rows[] = {
        {{"-e", "brief.txt", "austin"}, false, true},
        {{"-ea", "brief.txt", "austin"}, false, true},
        {{"-eat", "brief.txt", "austin"}, false, true},
        {{"-es", "brief.txt", "austin", "-u", "taustin"}, true, true},
        {{"-sa", "brief.txt", "-u", "taustin"}, true, true},
        {{"-sta", "brief.txt", "-u", "taustin"}, true, true},
    };
    const StandInDir d(Engine::Gpg1);
    d.write("brief.txt", kText);
    for (const auto& row : rows) {
        const std::string option = row.args[0];
        SCOPED_TRACE(option);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", "nachricht"});
        const Outcome written = d.pgp(args, kPhrase);
        ASSERT_EQ(written.exitCode, 0) << written.err;
        real->write("nachricht", readBytes(d.path() + "nachricht"));
        std::filesystem::remove(d.path() + "nachricht");

        const Outcome read = real->run({"nachricht", "-o", "gelesen"}, kPhrase);
        EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
        const std::string text = readBytes(real->path() + "gelesen");
        if (row.exactText) {
            EXPECT_EQ(text, kText);
        } else {
            EXPECT_EQ(StripFinalLineEnds(text), StripFinalLineEnds(kText));
        }
        if (row.signs) {
            EXPECT_THAT(read.out, HasSubstr("Good signature from user \"taustin@eecs.umich.edu\"")) << read.out;
        }
        std::filesystem::remove(real->path() + "gelesen");
    }
}

// What PGP 2.6 writes, the stand-in reads: the text, and a good signature
// (exit 0; a signature it could not check is exit 30) by austin's key.
TEST_F(Pgp263, WritesWhatTheStandInReads)
{
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    const struct {
        std::vector<std::string> args;
        std::string phrase; // PGP 2.6's to sign or encrypt, and the stand-in's to read
        bool signs;
    } rows[] = {
        {{"-e", "brief.txt", "taustin"}, kPhrase, false},
        {{"-es", "brief.txt", "taustin", "-u", "austin"}, kPhrase, true},
        {{"-sa", "brief.txt", "-u", "austin"}, kPhrase, true},
        {{"-c", "brief.txt"}, "Sesam öffne dich", false},
    };
    const StandInDir d(Engine::Gpg1);
    real->write("brief.txt", kText);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", "nachricht"});
        const Outcome written = real->run(args, row.phrase);
        ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
        d.write("nachricht", readBytes(real->path() + "nachricht"));
        std::filesystem::remove(real->path() + "nachricht");

        const Outcome read = d.pgp({"nachricht", "-o", "gelesen"}, row.phrase);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(readBytes(d.path() + "gelesen"), kText);
        if (row.signs) {
            EXPECT_THAT(read.out, HasSubstr("1B58F87D"));
        }
        std::filesystem::remove(d.path() + "gelesen");
    }
}

// PGP 2.6's messages kept as fixtures, read by the stand-in without the live
// program: the text, and for the signed ones a good signature by austin.
TEST_F(Pgp263, ReadsPgp26sMessagesKeptAsFixtures)
{
    const struct {
        const char* fixture;
        std::string phrase;
        bool signs;
    } rows[] = {
        {"brief-e.pgp", kPhrase, false},
        {"brief-es.pgp", kPhrase, true},
        {"brief-sa.asc", kPhrase, true},
        {"brief-c.pgp", "geheim", false},
    };
    const StandInDir d(Engine::Gpg1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        CopyFixture(row.fixture, d.path());
        const Outcome read = d.pgp({row.fixture, "-o", "gelesen"}, row.phrase);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(readBytes(d.path() + "gelesen"), readBytes(kData + "brief.txt"));
        if (row.signs) {
            EXPECT_THAT(read.out, HasSubstr("1B58F87D"));
        }
        std::filesystem::remove(d.path() + "gelesen");
    }
}

// Separate signatures both ways: -sb writes NAME.sig, -sba NAME.asc;
// "pgp NAME.sig FILE" checks FILE, "pgp NAME.sig" the file of its name
// without the extension. Good is exit 0, bad exit 30, and neither writes a
// file. PGP 2.6's kept signatures are read always; the live rows need PGP263.
TEST_F(Pgp263, SeparateSignaturesBothWays)
{
    const StandInDir d(Engine::Gpg1);
    CopyFixture("brief.txt", d.path());
    CopyFixture("brief-changed.txt", d.path());
    const std::string good = "Good signature from user \"austin@umich.edu\".";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            if (!e.path().filename().string().starts_with("."))
                found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const struct {
        std::string signature; // a fixture made with PGP 2.6
        std::vector<std::string> file;
        int exitCode;
        std::string said;
    } kept[] = {
        {"brief.sig", {"brief.txt"}, 0, good},
        {"brief-sba.asc", {"brief.txt"}, 0, good},
        {"brief.sig", {"brief-changed.txt"}, 30, "WARNING: Bad signature, doesn't match file contents!"},
        {"brief.sig", {}, 0, good}, // beside "brief"
    };
    for (const auto& row : kept) {
        SCOPED_TRACE(row.signature + (row.file.empty() ? "" : " " + row.file[0]));
        CopyFixture(row.signature, d.path());
        if (row.file.empty())
            CopyFixture("brief.txt", d.path(), "brief");
        std::vector<std::string> args{row.signature};
        args.insert(args.end(), row.file.begin(), row.file.end());
        const std::vector<std::string> before = names();
        const Outcome r = d.pgp(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(row.said)) << r.out << r.err;
        EXPECT_EQ(names(), before);
        std::filesystem::remove(d.path() + "brief");
        std::filesystem::remove(d.path() + row.signature);
    }

    // The stand-in's own, by a PGP 2.6 key: names as the old program's rule has them.
    for (const bool armor : {false, true}) {
        const std::string written = armor ? "brief.asc" : "brief.sig";
        SCOPED_TRACE(written);
        const Outcome signing = d.pgp({armor ? "-sba" : "-sb", "brief.txt", "-u", "taustin"}, kPhrase);
        ASSERT_EQ(signing.exitCode, 0) << signing.err;
        EXPECT_THAT(signing.out, HasSubstr((armor ? "Transport armor file: " : "Signature file: ") + written));
        const std::string bytes = readBytes(d.path() + written);
        EXPECT_EQ(bytes.starts_with("-----BEGIN PGP MESSAGE-----\n"), armor);
        const Outcome checked = d.pgp({written, "brief.txt"});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        EXPECT_THAT(checked.out, HasSubstr("Good signature from user \"taustin@eecs.umich.edu\"."));
        EXPECT_EQ(d.pgp({written, "brief-changed.txt"}).exitCode, 30);
        if (real) {
            real->write(written, bytes);
            real->write("brief.txt", readBytes(d.path() + "brief.txt"));
            real->write("brief-changed.txt", readBytes(d.path() + "brief-changed.txt"));
            const Outcome byReal = real->run({written, "brief.txt"});
            EXPECT_THAT(byReal.out, HasSubstr("Good signature from user \"taustin@eecs.umich.edu\"."))
                << byReal.out << byReal.err;
            EXPECT_THAT(real->run({written, "brief-changed.txt"}).out,
                        HasSubstr("WARNING: Bad signature, doesn't match file contents!"));
        }
        std::filesystem::remove(d.path() + written);
    }
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    // PGP 2.6's own, made now.
    real->write("brief.txt", readBytes(d.path() + "brief.txt"));
    for (const char* option : {"-sb", "-sba"}) {
        SCOPED_TRACE(option);
        const std::string name = std::string(option) == "-sb" ? "neu.sig" : "neu.asc";
        const Outcome made = real->run({option, "brief.txt", "-u", "austin", "-o", name}, kPhrase);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        d.write(name, readBytes(real->path() + name));
        const Outcome r = d.pgp({name, "brief.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(good));
        EXPECT_EQ(d.pgp({name, "brief-changed.txt"}).exitCode, 30);
    }
}

// PGP 2.6's armour in parts (zufall.as1-.as3, made with +armorlines=10) is
// read as one message, from their files or pasted into one; a part missing
// or damaged is named, exit 1, and nothing is written.
TEST_F(Pgp263, SplitArmourIsReadAsOneMessage)
{
    const StandInDir d(Engine::Gpg1);
    const std::string random = readBytes(kData + "zufall.bin");
    const std::string part2 = readBytes(kData + "zufall.as2");
    std::string damaged = readBytes(kData + "zufall.as3");
    const std::size_t body = damaged.find("\n\n") + 2;
    damaged[body] = damaged[body] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string as2;
        std::string as3;
        bool pasted; // all parts in zufall.as1
        int exitCode;
        std::string said;
    } rows[] = {
        {"three files", part2, readBytes(kData + "zufall.as3"), false, 0, "Plaintext filename: zufall"},
        {"pasted into one", "", "", true, 0, "Plaintext filename: zufall"},
        {"part 2 missing", "", readBytes(kData + "zufall.as3"), false, 1,
         "Part 2 of the armour that 'zufall.as1' begins, 'zufall.as2', is missing"},
        {"part 2 is part 3", readBytes(kData + "zufall.as3"), readBytes(kData + "zufall.as3"), false, 1,
         "Part 2 of the armour that 'zufall.as1' begins, 'zufall.as2', is missing or is another part"},
        {"part 3 damaged", part2, damaged, false, 1,
         "Part 3 of the armour that 'zufall.as1' begins, 'zufall.as3', is damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* f : {"zufall", "zufall.as2", "zufall.as3"})
            std::filesystem::remove(d.path() + f);
        d.write("zufall.as1", readBytes(kData + "zufall.as1") +
                                  (row.pasted ? "\n" + part2 + "\n" + readBytes(kData + "zufall.as3") : ""));
        if (!row.as2.empty())
            d.write("zufall.as2", row.as2);
        if (!row.as3.empty())
            d.write("zufall.as3", row.as3);
        const Outcome r = d.pgp({"zufall.as1"});
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr(row.said));
        if (row.exitCode == 0) {
            EXPECT_EQ(readBytes(d.path() + "zufall"), random);
        } else {
            EXPECT_FALSE(fileExists(d.path() + "zufall"));
        }
        EXPECT_TRUE(d.workFiles().empty());
    }
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    // Parts PGP 2.6 writes now, eleven of them: NAME.a01 on.
    std::string more(4000, '\0');
    std::uint32_t x = 263;
    for (char& c : more) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    real->write("zufall.bin", more);
    const Outcome split = real->run({"-sa", "zufall.bin", "-u", "austin", "+armorlines=5", "-o", "neu"}, kPhrase);
    ASSERT_EQ(split.exitCode, 0) << split.out << split.err;
    ASSERT_TRUE(fileExists(real->path() + "neu.a11")) << split.out;
    for (int n = 1; fileExists(real->path() + "neu.a" + (n < 10 ? "0" : "") + std::to_string(n)); ++n) {
        const std::string name = std::string("neu.a") + (n < 10 ? "0" : "") + std::to_string(n);
        d.write(name, readBytes(real->path() + name));
    }
    const Outcome r = d.pgp({"neu.a01"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readBytes(d.path() + "neu"), more);
}

// Clear-signed texts byte for byte both ways: what PGP 2.6 writes out
// reading each kept message (its final line end, none, trailing blanks and
// escaped lines), the stand-in writes out too; the stand-in's own, by a PGP
// 2.6 key, it reads back as PGP 2.6 does, and so does PGP 2.6.
TEST_F(Pgp263, ClearSignedTextsKeepTheirLineEnds)
{
    const StandInDir d(Engine::Gpg1);
    const struct {
        const char* input;
        const char* signedFixture;
        const char* asRead; // what PGP 2.6 wrote out reading it
    } rows[] = {
        {"brief.txt", "brief-sta.asc", "brief.txt"},
        {"ohne-ende.txt", "ohne-ende-sta.asc", "ohne-ende.txt"},
        {"blanks.txt", "blanks-sta.asc", "blanks-read.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const std::string want = readBytes(kData + row.asRead);
        CopyFixture(row.signedFixture, d.path());
        std::filesystem::remove(d.path() + "gelesen");
        const Outcome kept = d.pgp({row.signedFixture, "-o", "gelesen"});
        EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;
        EXPECT_EQ(readBytes(d.path() + "gelesen"), want);

        CopyFixture(row.input, d.path());
        const Outcome signing = d.pgp({"-sta", row.input, "-u", "taustin", "-o", "eigen.asc"}, kPhrase);
        ASSERT_EQ(signing.exitCode, 0) << signing.err;
        std::filesystem::remove(d.path() + "zurueck");
        const Outcome own = d.pgp({"eigen.asc", "-o", "zurueck"});
        EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
        EXPECT_EQ(readBytes(d.path() + "zurueck"), want);
        if (real) {
            real->write("eigen.asc", readBytes(d.path() + "eigen.asc"));
            std::filesystem::remove(real->path() + "zurueck");
            const Outcome byReal = real->run({"eigen.asc", "-o", "zurueck"});
            EXPECT_THAT(byReal.out, HasSubstr("Good signature from user \"taustin@eecs.umich.edu\"."));
            EXPECT_EQ(readBytes(real->path() + "zurueck"), want);
        }
        std::filesystem::remove(d.path() + "eigen.asc");
    }
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
}

// Text mode converts between the local set (CHARSET, +charset) and the
// Latin-1 of the literal packet, as PGP 2.6 does: PGP 2.6's kept literals
// read back in each set as PGP 2.6 wrote them out, the stand-in's cp850
// message holds the Latin-1 PGP 2.6 wrote, and an unknown set is refused.
TEST_F(Pgp263, TextModeConvertsTheCharacterSet)
{
    const StandInDir d(Engine::Gpg1);
    const struct {
        const char* fixture;
        const char* setting; // empty: CHARSET = cp850 in config.txt
        const char* want;
    } reads[] = {
        {"charset-noconv.asc", "+charset=cp850", "charset-out-cp850.txt"},
        {"charset-noconv.asc", "+charset=ascii", "charset-out-ascii.txt"},
        {"charset-noconv.asc", "+charset=latin1", "charset.txt"},
        {"charset-noconv.asc", "", "charset-out-cp850.txt"},
        {"charset-cp850.asc", "+charset=cp850", "charset.txt"},
        {"charset-cp850.asc", "+charset=noconv", "charset-out-latin1.txt"},
    };
    // charset-cp850.asc read without conversion: the Latin-1 of its packet.
    const std::string latin1 = [&] {
        CopyFixture("charset-cp850.asc", d.path());
        const Outcome read = d.pgp({"charset-cp850.asc", "-o", "latin1"});
        EXPECT_EQ(read.exitCode, 0) << read.err;
        return readBytes(d.path() + "latin1");
    }();
    ASSERT_NE(latin1, readBytes(kData + "charset.txt"));
    for (const auto& row : reads) {
        SCOPED_TRACE(std::string(row.fixture) + " " + row.setting);
        d.write("config.txt", std::string(row.setting).empty() ? "CHARSET = cp850\n" : "");
        CopyFixture(row.fixture, d.path());
        std::filesystem::remove(d.path() + "gelesen");
        std::vector<std::string> args{row.fixture, "-o", "gelesen"};
        if (*row.setting)
            args.push_back(row.setting);
        const Outcome read = d.pgp(args);
        EXPECT_EQ(read.exitCode, 0) << read.err;
        const std::string want =
            std::string(row.want) == "charset-out-latin1.txt" ? latin1 : readBytes(kData + row.want);
        EXPECT_EQ(readBytes(d.path() + "gelesen"), want);
    }
    d.write("config.txt", "");

    // A clear-signed text is in the signer's set: written out as it stands.
    CopyFixture("charset.txt", d.path());
    const Outcome clearSigning =
        d.pgp({"-sta", "charset.txt", "-u", "taustin", "+charset=cp850", "-o", "klar.asc"}, kPhrase);
    ASSERT_EQ(clearSigning.exitCode, 0) << clearSigning.err;
    std::filesystem::remove(d.path() + "gelesen");
    const Outcome clear = d.pgp({"klar.asc", "+charset=cp850", "-o", "gelesen"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err;
    EXPECT_EQ(readBytes(d.path() + "gelesen"), readBytes(kData + "charset.txt"));

    // Encrypted in cp850 to austin: the literal is PGP 2.6's Latin-1.
    CopyFixture("charset.txt", d.path());
    const Outcome enc = d.pgp({"-eat", "charset.txt", "austin", "+charset=cp850", "-o", "cp850.asc"});
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    const Outcome back = d.pgp({"cp850.asc", "-o", "zurueck"}, kPhrase);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(readBytes(d.path() + "zurueck"), latin1);

    const Outcome unknown = d.pgp({"-eat", "charset.txt", "austin", "+charset=klingon", "-o", "k.asc"});
    EXPECT_EQ(unknown.exitCode, 5);
    EXPECT_THAT(unknown.err, HasSubstr("Unknown character set 'klingon'"));
    EXPECT_FALSE(fileExists(d.path() + "k.asc"));

    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    real->write("cp850.asc", readBytes(d.path() + "cp850.asc"));
    const Outcome byReal = real->run({"cp850.asc", "+charset=cp850", "-o", "zurueck"}, kPhrase);
    EXPECT_EQ(byReal.exitCode, 0) << byReal.out << byReal.err;
    EXPECT_EQ(readBytes(real->path() + "zurueck"), readBytes(kData + "charset.txt"));
}

// A message of PGP 2.6's (a fixture made with it) with one byte changed:
// neither program writes the text; a changed signed text is written by both
// with the bad signature said, and the stand-in's exit code tells. The
// stand-in's half runs without PGP263 too.
TEST_F(Pgp263, TamperedMessagesAreRefusedByBoth)
{
    const struct {
        const char* fixture;
        std::function<void(std::string&)> tamper;
        std::string phrase;
        bool badSignatureOnly; // the text itself is readable
    } rows[] = {
        {"brief-e.pgp", [](std::string& m) { m[m.size() - 10] ^= 1; }, kPhrase, false},
        {"brief-c.pgp", [](std::string& m) { m[m.size() - 5] ^= 1; }, "geheim", false},
        // An armour character: the armour's checksum no longer matches.
        {"brief-sa.asc",
         [](std::string& m) {
             char& c = m[m.find("\n\n") + 12];
             c = c == 'A' ? 'B' : 'A';
         },
         kPhrase, false},
        {"brief-sta.asc", [](std::string& m) { m.replace(m.find("Brief"), 5, "Blatt"); }, kPhrase, true},
    };
    const StandInDir d(Engine::Gpg1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::string message = readBytes(kData + row.fixture);
        ASSERT_FALSE(message.empty());
        row.tamper(message);
        d.write("nachricht", message);

        const Outcome byStandIn = d.pgp({"nachricht", "-o", "gelesen"}, row.phrase);
        EXPECT_TRUE(d.workFiles().empty());
        const char* warning = "WARNING: Bad signature, doesn't match file contents!";
        if (row.badSignatureOnly) {
            EXPECT_THAT(byStandIn.out, HasSubstr(warning));
            EXPECT_EQ(byStandIn.exitCode, 30);
        } else {
            EXPECT_NE(byStandIn.exitCode, 0);
            EXPECT_FALSE(fileExists(d.path() + "gelesen")) << byStandIn.err;
        }
        std::filesystem::remove(d.path() + "gelesen");
        if (!real)
            continue;
        real->write("nachricht", message);
        const Outcome byReal = real->run({"nachricht", "-o", "gelesen"}, row.phrase);
        if (row.badSignatureOnly) {
            EXPECT_THAT(byReal.out, HasSubstr(warning));
        } else {
            EXPECT_NE(byReal.exitCode, 0);
            EXPECT_FALSE(fileExists(real->path() + "gelesen"));
        }
        std::filesystem::remove(real->path() + "gelesen");
    }
}

// Listings of a ring of version 3 keys, byte for byte, with either engine.
TEST_F(Pgp263, ListingsOfVersion3KeysAreTheSame)
{
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    for (const Engine engine : {Engine::Gpg1, Engine::Gnupg2}) {
        const StandInDir d(engine);
        ASSERT_EQ(d.setup().exitCode, 0) << d.setup().err;
        CopyFixture("pubring.pgp", d.path(), "ring26.pgp");
        CopyFixture("pubring.pgp", real->path(), "ring26.pgp");
        for (const char* mode : {"-kv", "-kvv", "-kvc"}) {
            for (const char* user : {"", "taustin"}) {
                SCOPED_TRACE(std::string(NameOf(engine)) + " " + mode + " \"" + user + "\"");
                const Outcome byReal = real->run({mode, user, "ring26.pgp"});
                const Outcome byStandIn = d.pgp({mode, user, "ring26.pgp"});
                EXPECT_EQ(byStandIn.out, byReal.out);
                EXPECT_EQ(byStandIn.exitCode, byReal.exitCode);
            }
        }
    }
}

// The same listings against PGP 2.6's, kept as fixtures (pubring.kv, …).
TEST_F(Pgp263, ListingsMatchPgp26sKeptAsFixtures)
{
    for (const Engine engine : {Engine::Gpg1, Engine::Gnupg2}) {
        const StandInDir d(engine);
        ASSERT_EQ(d.setup().exitCode, 0) << d.setup().err;
        CopyFixture("pubring.pgp", d.path(), "ring26.pgp");
        for (const char* mode : {"kv", "kvv", "kvc"}) {
            SCOPED_TRACE(std::string(NameOf(engine)) + " -" + mode);
            // The fixtures name the ring as PGP 2.6 was given it.
            std::string expected = readBytes(kData + "pubring." + mode);
            expected.replace(expected.find("'pubring.pgp'"), 13, "'ring26.pgp'");
            EXPECT_EQ(d.pgp({std::string("-") + mode, "", "ring26.pgp"}).out, expected);
        }
    }
}

// A key PGP 2.6 disabled (disabled.pgp, after its -kd) lists as "pub-", as
// PGP 2.6 listed it, and -e passes it over; the other key still serves.
TEST_F(Pgp263, KeysDisabledByPgp26AreListedAndNotUsed)
{
    const StandInDir d(Engine::Gpg1);
    CopyFixture("disabled.pgp", d.path());
    std::string expected = readBytes(kData + "disabled.kv");
    expected.replace(expected.find("'pubring.pgp'"), 13, "'disabled.pgp'");
    EXPECT_EQ(d.pgp({"-kv", "", "disabled.pgp"}).out, expected);
    CopyFixture("disabled.pgp", d.path(), "pubring.pgp");
    CopyFixture("brief.txt", d.path());
    const Outcome refused = d.pgp({"-e", "brief.txt", "taustin"});
    EXPECT_EQ(refused.exitCode, 21) << refused.out << refused.err;
    EXPECT_FALSE(fileExists(d.path() + "brief.pgp"));
    const Outcome used = d.pgp({"-e", "brief.txt", "austin"});
    EXPECT_EQ(used.exitCode, 0) << used.out << used.err;
    EXPECT_TRUE(fileExists(d.path() + "brief.pgp"));
}

// New keys go to the front of the ring, as PGP 2.6 adds them: after adding
// taustin's key, then austin's, "austin" names austin@umich.edu in both.
TEST_F(Pgp263, TheNewestKeyANameMatchesIsTheOneItPicks)
{
    PgpDir d(false);
    CopyFixture("pubring.pgp", d.path(), "beide.pgp");
    CopyFixture("brief.txt", d.path());
    ASSERT_EQ(d.pgp({"-kxa", "taustin", "taustin.asc", "beide.pgp"}).exitCode, 0);
    ASSERT_EQ(d.pgp({"-ka", "taustin.asc"}).exitCode, 0);
    CopyFixture("austin-pub.asc", d.path());
    ASSERT_EQ(d.pgp({"-ka", "austin-pub.asc"}).exitCode, 0);
    RunOptions yes; // the key is certified by nobody here: asked, and used
    yes.stdinText = "y\n";
    const Outcome r = d.pgp({"-e", "brief.txt", "austin"}, yes);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("Key for user ID: austin@umich.edu\n")) << r.out;
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    RealPgp fresh(Pgp263Program());
    std::filesystem::remove(fresh.path() + "pubring.pgp");
    fresh.write("taustin.asc", readBytes(d.path() + "taustin.asc"));
    fresh.write("austin-pub.asc", readBytes(kData + "austin-pub.asc"));
    fresh.write("brief.txt", readBytes(kData + "brief.txt"));
    fresh.run({"-ka", "taustin.asc", "+batchmode"});
    fresh.run({"-ka", "austin-pub.asc", "+batchmode"});
    EXPECT_THAT(fresh.run({"-e", "brief.txt", "austin", "+batchmode"}).out,
                HasSubstr("Key for user ID: austin@umich.edu\n"));
}

// GnuPG 2 cannot hold a PGP 2.6 key: adding one says so and leaves the ring
// as it was; PGP 2.6 adds the same file.
TEST_F(Pgp263, Gnupg2SaysItCannotAddVersion3Keys)
{
    if (!real) {
        GTEST_SKIP() << kNoPgp263;
    }
    const StandInDir d(Engine::Gnupg2);
    ASSERT_EQ(d.setup().exitCode, 0) << d.setup().err;
    CopyFixture("pubring.pgp", d.path(), "austin.pgp");
    const std::string ring = readBytes(d.path() + "pubring.pgp");
    const Outcome added = d.pgp({"-ka", "austin.pgp"});
    EXPECT_NE(added.exitCode, 0);
    EXPECT_THAT(added.err, HasSubstr("PGP 2.6 key"));
    EXPECT_THAT(added.err, HasSubstr("GnuPG 2"));
    EXPECT_EQ(readBytes(d.path() + "pubring.pgp"), ring);

    CopyFixture("pubring.pgp", real->path(), "austin.pgp");
    EXPECT_EQ(real->run({"-ka", "austin.pgp", "neu.pgp", "+batchmode"}).exitCode, 0);
    EXPECT_THAT(real->run({"-kv", "", "neu.pgp"}).out, HasSubstr("\n2 matching keys found."));
}

// The terminal lines users and mail programs act on, for PGP 2.6's messages
// and keys: the stand-in's equal PGP 2.6.3's, as kept in speech-NAME.out and,
// where PGP263 names it, as it prints them now.
struct SpeechRow {
    std::string name; // tests/data/pgp263/speech-NAME.out
    std::vector<std::string> args;
    std::string phrase = kPhrase;
    enum class Rings { Both, Stranger, None } rings = Rings::Both;
    std::vector<std::string> prepare{}; // run first, by each program in its own directory
    bool summaryOnly = false;
    // The name PGP 2.6.3 gives the output, which the stand-in is given with
    // -o: it names outputs by the old program's rule (NAME.EXT to NAME.pgp).
    std::string output{};
};

void PrintTo(const SpeechRow& row, std::ostream* os)
{
    *os << row.name;
}

const std::vector<std::string> kSpeechFiles{
    "brief.txt",   "brief-e.pgp", "brief-es.pgp",   "brief-sa.asc", "brief-sta.asc", "brief-sta-bad.asc",
    "brief-c.pgp", "keys.asc",    "austin-pub.asc", "brief.sig",    "brief-sba.asc", "brief-changed.txt"};
using Rings = SpeechRow::Rings;

const SpeechRow kSpeechRows[] = {
    {"read-e", {"brief-e.pgp", "-o", "out"}},
    {"read-es", {"brief-es.pgp", "-o", "out"}},
    {"read-sa", {"brief-sa.asc", "-o", "out"}},
    {"read-sta", {"brief-sta.asc", "-o", "out"}},
    {"read-sta-bad", {"brief-sta-bad.asc", "-o", "out"}},
    {"read-sig", {"brief.sig", "brief.txt"}},
    {"read-sba", {"brief-sba.asc", "brief.txt"}},
    {"read-sig-bad", {"brief.sig", "brief-changed.txt"}},
    {"read-sa-uncertified", {"brief-sa.asc", "-o", "out"}, kPhrase, Rings::Stranger},
    {"read-sta-bad-uncertified", {"brief-sta-bad.asc", "-o", "out"}, kPhrase, Rings::Stranger},
    {"read-c", {"brief-c.pgp", "-o", "out"}, "geheim"},
    {"e", {"-e", "brief.txt", "taustin"}, kPhrase, Rings::Both, {}, false, "brief.txt.pgp"},
    {"ea", {"-ea", "brief.txt", "taustin", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.asc"},
    {"es", {"-es", "brief.txt", "taustin", "-u", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.pgp"},
    {"s", {"-s", "brief.txt", "-u", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.pgp"},
    {"sa", {"-sa", "brief.txt", "-u", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.asc"},
    {"sta", {"-sta", "brief.txt", "-u", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.asc"},
    {"sb", {"-sb", "brief.txt", "-u", "austin"}, kPhrase, Rings::Both, {}, false, "brief.txt.sig"},
    {"c", {"-c", "brief.txt"}, "geheim", Rings::Both, {}, false, "brief.txt.pgp"},
    // PGP 2.6 with +batchmode uses prz's uncertified key unasked; the stand-in asks, and is told yes.
    {"e-uncertified",
     {"-e", "brief.txt", "prz", "taustin", "+batchmode"},
     kPhrase,
     Rings::Both,
     {"-ka", "keys.asc", "+batchmode"},
     false,
     "brief.txt.pgp"},
    {"ka-austin", {"-ka", "austin-pub.asc", "+batchmode"}, kPhrase, Rings::None, {}, true},
    {"ka-austin-again",
     {"-ka", "austin-pub.asc", "+batchmode"},
     kPhrase,
     Rings::None,
     {"-ka", "austin-pub.asc", "+batchmode"},
     true},
};

class Pgp263Speech : public testing::TestWithParam<SpeechRow> {
protected:
    // The stand-in's run of the row in a directory of its own (LANGUAGE as
    // given); +batchmode is left out, so that it asks, and is answered yes.
    static Outcome standIn(const SpeechRow& row, const std::string& language = "en")
    {
        PgpDir d(false);
        d.config("LANGUAGE = " + language + "\n");
        for (const std::string& f : kSpeechFiles)
            CopyFixture(f, d.path());
        if (row.rings == Rings::Both) {
            CopyFixture("pubring.pgp", d.path());
            CopyFixture("secring.pgp", d.path());
        } else if (row.rings == Rings::Stranger) {
            EXPECT_EQ(d.pgp({"-ka", "austin-pub.asc"}).exitCode, 0);
        }
        const auto withoutBatchMode = [](std::vector<std::string> args) {
            std::erase(args, "+batchmode");
            return args;
        };
        if (!row.prepare.empty())
            d.pgp(withoutBatchMode(row.prepare));
        std::vector<std::string> args = withoutBatchMode(row.args);
        if (!row.output.empty())
            args.insert(args.end(), {"-o", row.output});
        RunOptions o;
        o.passFd = row.phrase + "\n";
        o.stdinText = "y\n";
        return d.pgp(args, o);
    }
    static std::vector<std::string> lines(const Outcome& out, const SpeechRow& row)
    {
        // On standard output, as PGP 2.6 printed them.
        return zifran::pgp2::test::InterfaceLines(out.out, row.summaryOnly);
    }
};

// What the real program printed when the fixtures were made.
TEST_P(Pgp263Speech, EqualPgp26sKeptAsFixtures)
{
    const SpeechRow& row = GetParam();
    const std::vector<std::string> recorded =
        zifran::pgp2::test::InterfaceLines(readBytes(kData + "speech-" + row.name + ".out"), row.summaryOnly);
    ASSERT_FALSE(recorded.empty());
    const Outcome out = standIn(row);
    EXPECT_EQ(lines(out, row), recorded) << out.err;
    // Standard error keeps the stand-in's own messages and questions only.
    EXPECT_EQ(zifran::pgp2::test::InterfaceLines(out.err, row.summaryOnly), std::vector<std::string>{}) << out.err;
    // gpg's own lines are held back at VERBOSE = 1.
    EXPECT_FALSE(out.err.starts_with("gpg: ") || out.err.find("\ngpg: ") != std::string::npos) << out.err;
}

// What the real program prints now, on the same files.
TEST_P(Pgp263Speech, EqualTheLiveProgramsLines)
{
    const std::string program = Pgp263Program();
    if (program.empty()) {
        GTEST_SKIP() << kNoPgp263;
    }
    const SpeechRow& row = GetParam();
    const RealPgp real(program);
    for (const std::string& f : kSpeechFiles)
        CopyFixture(f, real.path());
    if (row.rings != Rings::Both) {
        std::filesystem::remove(real.path() + "pubring.pgp");
        std::filesystem::remove(real.path() + "secring.pgp");
    }
    if (row.rings == Rings::Stranger) {
        real.run({"-ka", "austin-pub.asc", "+batchmode"});
    }
    if (!row.prepare.empty()) {
        real.run(row.prepare);
    }
    const Outcome byReal = real.run(row.args, row.phrase);
    const std::vector<std::string> want = zifran::pgp2::test::InterfaceLines(byReal.out, row.summaryOnly);
    ASSERT_FALSE(want.empty()) << byReal.out;
    const Outcome out = standIn(row);
    EXPECT_EQ(lines(out, row), want) << out.err;
}

// In German the stand-in says the same in its own words: none of the
// English lines, and a German one for each.
TEST_P(Pgp263Speech, AreTheStandInsOwnInGerman)
{
    const SpeechRow& row = GetParam();
    const Outcome english = standIn(row);
    const Outcome german = standIn(row, "de");
    EXPECT_EQ(german.exitCode, english.exitCode);
    EXPECT_EQ(lines(german, row), std::vector<std::string>{}) << german.err;
    const auto starting = [](const std::string& text, const std::string& start) {
        std::size_t n = text.rfind(start, 0) == 0;
        for (std::size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1))
            ++n;
        return n;
    };
    const std::pair<const char*, const char*> counterparts[] = {
        {"Key for user ID: ", "Schlüssel für Benutzer-ID: "},
        {"Good signature from user ", "Gültige Signatur von Benutzer "},
        {"Bad signature from user ", "Falsche Signatur von Benutzer "},
        {"WARNING:  Because this public key", "WARNUNG: Da dieser öffentliche Schlüssel"},
        {"Plaintext filename: ", "Klartextdatei: "},
        {"Ciphertext file: ", "Verschlüsselte Datei: "},
        {"Transport armor file: ", "ASCII-Datei: "},
        {"Clear signature file: ", "Klartext-Signaturdatei: "},
        {"Signature file: ", "Signaturdatei: "},
        {"Keyfile contains:", "Die Schlüsseldatei enthält:"},
        {"No new keys or signatures", "Keine neuen Schlüssel oder Signaturen"},
    };
    for (const auto& [en, de] : counterparts)
        EXPECT_EQ(starting(german.out, de), starting(english.out, en)) << en << "\n" << german.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Pgp263Speech, testing::ValuesIn(kSpeechRows),
                         [](const testing::TestParamInfo<SpeechRow>& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Asked for on a terminal, the pass phrase comes after the key's lines, as
// PGP 2.6 showed them (the real program's terminal output kept, without its
// greeting).
TEST(Pgp263SpeechOnATerminal, TheKeyComesBeforeThePassPhrase)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"read-e-asked", {"brief-e.pgp", "-o", "out"}},
        {"sa-asked", {"-sa", "brief.txt", "-u", "austin", "-o", "brief.txt.asc"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PgpDir d(false);
        for (const char* f : {"pubring.pgp", "secring.pgp", "brief.txt", "brief-e.pgp"})
            CopyFixture(f, d.path());
        const TerminalRun run = RunOnTerminal(d, row.args, {{"Enter pass phrase: ", kPhrase}});
        EXPECT_EQ(run.exitCode, 0) << run.seen;
        EXPECT_EQ(zifran::pgp2::test::InterfaceLines(run.seen, false),
                  zifran::pgp2::test::InterfaceLines(readBytes(kData + "speech-" + row.name + ".out"), false))
            << run.seen;
    }
}

} // namespace
} // namespace zifran::standin::test
