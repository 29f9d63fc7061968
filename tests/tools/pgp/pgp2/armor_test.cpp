// PGP 2.6's armour, one block or in parts, on files the real PGP 2.6.3 wrote.
#include "tools/pgp/pgp2/armor.h"
#include "tools/pgp/standin_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace zifran::pgp2 {
namespace {

using zifran::test::readBytes;

// The trailing slash matters: file names are appended to this string directly.
const std::string kData = ZIFRAN_TEST_DATA "/pgp263/";

// Reads the files anew on each call, so a test may damage its own map without touching what the
// next row sees.
std::map<std::string, std::string> ThreeParts()
{
    std::map<std::string, std::string> files;
    for (const char* name : {"zufall.as1", "zufall.as2", "zufall.as3"})
        files[name] = readBytes(kData + name);
    return files;
}

// The map stands in for the directory. A name it lacks comes back as nullopt, which is how the
// joiner learns that a part is missing. `first` must be a key of the map, since at() throws
// otherwise.
JoinedArmor Join(const std::map<std::string, std::string>& files, const std::string& first = "zufall.as1")
{
    return JoinArmorParts(first, files.at(first), [&](const std::string& name) -> std::optional<std::string> {
        if (const auto it = files.find(name); it != files.end())
            return it->second;
        return std::nullopt;
    });
}

// Puts a CR before each LF. A CR already there is kept, so the input has to have plain LF line
// ends or it would get a doubled CR.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The joined parts are the message PGP 2.6 signed: gpg1 checks it and gives
// back the file.
TEST(Pgp2Armor, PartsJoinIntoTheSignedMessage)
{
    const auto files = ThreeParts();
    const JoinedArmor joined = Join(files);
    ASSERT_EQ(joined.error, ArmorError::None);
    EXPECT_EQ(joined.title, "PGP MESSAGE");

    zifran::test::TempDir dir;
    std::filesystem::copy_file(kData + "pubring.pgp", dir.path() + "pubring.pgp");
    // Armoured again as a single block, so gpg1 gets one ordinary message and the parts play no
    // role in its check.
    dir.write("zufall.asc", WriteArmor(joined.data, joined.title));
    const standin::test::Outcome checked =
        standin::test::Gpg1(dir.path(), {"--batch", "--status-fd", "2", "--allow-weak-digest-algos", "--output",
                                         dir.path() + "zufall.bin", "--decrypt", dir.path() + "zufall.asc"});
    // The status lines are on stderr because of --status-fd 2. The key ID is austin's, so a good
    // signature by another key would not pass.
    EXPECT_NE(checked.err.find("[GNUPG:] GOODSIG 14C9F9581B58F87D"), std::string::npos) << checked.err;
    EXPECT_EQ(readBytes(dir.path() + "zufall.bin"), readBytes(kData + "zufall.bin"));

    // The same parts pasted into one mail, in mail's line ends, between other text.
    const std::string mail = "From: austin\r\n\r\n" + WithCrLf(files.at("zufall.as1")) + "-- \r\nzwei\r\n" +
                             WithCrLf(files.at("zufall.as2") + files.at("zufall.as3"));
    // This lookup finds no file at all, so parts 2 and 3 can only come out of the mail text
    // itself.
    const JoinedArmor pasted = JoinArmorParts("mail.txt", mail, [](const std::string&) { return std::nullopt; });
    ASSERT_EQ(pasted.error, ArmorError::None);
    EXPECT_EQ(pasted.data, joined.data);
}

TEST(Pgp2Armor, AFaultyPartIsNamed)
{
    // Each row damages a fresh set of parts and names the error, the part number and the file to
    // be blamed. With parts 2 and 3 swapped both are out of place, and it is the first of them, 2,
    // that is reported.
    const struct {
        const char* what;
        std::function<void(std::map<std::string, std::string>&)> change;
        ArmorError error;
        int part;
        const char* partFile;
    } rows[] = {
        {"a part missing", [](auto& f) { f.erase("zufall.as2"); }, ArmorError::MissingPart, 2, "zufall.as2"},
        {"a part of something else", [](auto& f) { f["zufall.as3"] = readBytes(kData + "brief-sa.asc"); },
         ArmorError::WrongPart, 3, "zufall.as3"},
        {"a file that is no armour", [](auto& f) { f["zufall.as3"] = "Hallo\n"; }, ArmorError::MissingPart, 3,
         "zufall.as3"},
        {"two parts swapped", [](auto& f) { std::swap(f["zufall.as2"], f["zufall.as3"]); }, ArmorError::WrongPart, 2,
         "zufall.as2"},
        {"a character changed",
         [](auto& f) {
             std::string& p = f["zufall.as3"];
             // The blank line ends the armour's headers, so +2 is the first base64 character and
             // +7 the sixth. It becomes another letter of the base64 alphabet, which leaves the
             // line well formed and only the checksum to notice.
             char& c = p[p.find("\n\n") + 7];
             c = c == 'A' ? 'B' : 'A';
         },
         ArmorError::BadChecksum, 3, "zufall.as3"},
        {"a part cut off", [](auto& f) { f["zufall.as2"].resize(f["zufall.as2"].size() / 2); }, ArmorError::NoEnd, 2,
         "zufall.as2"},
        {"a part label that is no number",
         [](auto& f) { f["zufall.as1"].replace(f["zufall.as1"].find("01/03"), 5, "01/x3"); }, ArmorError::WrongPart, 1,
         "zufall.as1"},
        {"a line of the first part not base64",
         [](auto& f) {
             std::string& p = f["zufall.as1"];
             // +3 is the second base64 character. '*' is outside the alphabet, so the line itself
             // is refused and the error is BadLine, not BadChecksum.
             p[p.find("\n\n") + 3] = '*';
         },
         ArmorError::BadLine, 1, "zufall.as1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto files = ThreeParts();
        row.change(files);
        const JoinedArmor joined = Join(files);
        EXPECT_EQ(joined.error, row.error);
        EXPECT_EQ(joined.part, row.part);
        EXPECT_EQ(joined.partFile, row.partFile);
        // A failed join hands out nothing, not even the parts read before the faulty one.
        EXPECT_TRUE(joined.data.empty());
    }
}

TEST(Pgp2Armor, PartNamesAsPgp26GivesThem)
{
    // Only the number at the end changes, and it keeps its width: a01 becomes a02 or a10, as1
    // becomes as9. A name without such an extension, or with nothing before it, gives an empty
    // string.
    const struct {
        const char* first;
        int number, parts;
        const char* name;
    } rows[] = {
        {"zufall.as1", 2, 3, "zufall.as2"},
        {"post/brief.txt.as1", 9, 9, "post/brief.txt.as9"},
        {"zufall.a01", 10, 15, "zufall.a10"},
        {"zufall.a01", 2, 15, "zufall.a02"},
        {"zufall.asc", 2, 3, ""},
        {"as1", 2, 3, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PartFileName(row.first, row.number, row.parts), row.name) << row.first << " " << row.number;
}

// One block: the checksum is checked, a missing one accepted (as PGP 2.6
// does); written back, the block is PGP 2.6's line for line.
TEST(Pgp2Armor, OneBlockReadAndWrittenAsPgp26Does)
{
    const std::string signedText = readBytes(kData + "brief-sa.asc");
    const ArmorRead read = ReadArmor(signedText);
    ASSERT_EQ(read.error, ArmorError::None);
    EXPECT_EQ(read.block.title, "PGP MESSAGE");
    // A block that is not one of several has 0 parts, not 1.
    EXPECT_EQ(read.block.parts, 0);
    // The end lies just past the END line with its line end; a caller can go on reading from
    // there.
    EXPECT_EQ(read.block.end, signedText.size());
    std::string withoutVersion = signedText;
    // Takes out the Version line with its own line end. The + 1 covers the first of the two
    // newlines; the second stays as the blank line that WriteArmor's output also has.
    withoutVersion.erase(withoutVersion.find("Version: "),
                         withoutVersion.find("\n\n") - withoutVersion.find("Version: ") + 1);
    EXPECT_EQ(WriteArmor(read.block.data, "PGP MESSAGE"), withoutVersion);

    std::string noChecksum = signedText;
    // The checksum line is the one that starts with '='. Without the + 1 the position would be
    // that of the line end before it.
    const std::size_t crcLine = noChecksum.find("\n=") + 1;
    noChecksum.erase(crcLine, noChecksum.find('\n', crcLine) + 1 - crcLine);
    EXPECT_EQ(ReadArmor(noChecksum).block.data, read.block.data);
    std::string wrongChecksum = signedText;
    // crcLine still fits here, as this is a new copy of the text it was found in. +0 is the '=',
    // so +2 is the second character of the checksum; the data stay as they were.
    wrongChecksum[crcLine + 2] = wrongChecksum[crcLine + 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(ReadArmor(wrongChecksum).error, ArmorError::BadChecksum);

    // A clear-signed text: its signature is the block.
    const ArmorRead signature = ReadArmor(readBytes(kData + "brief-sta.asc"));
    ASSERT_EQ(signature.error, ArmorError::None);
    EXPECT_EQ(signature.block.title, "PGP SIGNATURE");
    EXPECT_EQ(ReadArmor("Hallo\n").error, ArmorError::NoArmor);
    EXPECT_EQ(ReadArmor("").error, ArmorError::NoArmor);
    // Every length of data comes back, the CRC-24 of nothing included.
    for (std::size_t n : {0, 1, 2, 3, 47, 48, 49}) {
        // 0 to 3 bytes go through the cases of base64 padding. 48 bytes make exactly 64
        // characters, so 47, 48 and 49 lie on both sides of a full line.
        const std::string data(n, '\xa5');
        EXPECT_EQ(ReadArmor(WriteArmor(data, "PGP MESSAGE")).block.data, data) << n;
    }
    EXPECT_EQ(Crc24(""), 0xB704CEu);
}

} // namespace
} // namespace zifran::pgp2
