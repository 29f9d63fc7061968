/*
 * Drives a KeyReader with a scripted desktop and real files in a temporary directory. A test puts
 * a ring and a listing with chosen dates on disk, calls readKeyRing, and then looks at the view,
 * the AppState, the command lines in desktop.started and the messages in desktop.boxes. Nothing
 * runs keyliste.bat here, so the tests write what it would have left. A listing is used when it is
 * no older than the ring and its recorded source still matches the ring and the PGP program; a
 * test of one of these conditions has to keep the others fulfilled.
 */
#include "keys/key_reader.h"
#include "platform/file_system.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "support/key_dirs.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using test::kNoon;
using test::setTime;

// Holds two keys: the indented second user ID must not become an entry of its own. The closing
// count line matters too, because listingIsUsable takes a listing without it as cut short.
const std::string kTwoKeys = "\n"
                             "Key ring: 'PUBRING.pgp'\n"
                             "Type Bits/KeyID    Date       User ID\n"
                             "pub  1024/0DDC1E4D 1996/01/18 Anna \xc3\x84pfel <anna@example.org>\n"
                             "                              Anna <anna@work.example>\n"
                             "pub   512/12345678 1995/11/02 Bernd Brot <bernd@example.org>\n"
                             "2 matching keys found.\n";

const char* const kNotice = "messageBox 48 Schlüsselbund lesen: Der Schlüsselbund PUBRING muß zunächst neu gelesen "
                            "werden.\r\nDie Liste füllt sich von selbst, sobald PGP damit fertig ist.";

class KeyReaderTest : public testing::Test {
protected:
    KeyReaderTest()
    {
        ring = test::PlaceKeyDirs(state, dir, "Zifran Programm", "Mail PGP/jürgen", "ring bytes");
        // Copies keytext at each call, because the reader may empty the view later in the same
        // read; the copy shows what stood there meanwhile.
        reader.setPresent([this](const KeyListView& v) { presented.push_back(v.keytext); });
    }

    // Leaves a listing that passes as fresh: content, then date, then the record of its source.
    // The date is set after the write, which would otherwise stamp the present. The default kNoon
    // equals the ring's own date, which still counts as fresh. The source is recorded under the
    // name up to the first dot, so "pubring.key" gives "pubring".
    std::string listing(const std::string& name, const std::string& content, std::int64_t time = kNoon)
    {
        const std::string path = dir.write("Zifran Programm/" + name, content);
        setTime(path, time);
        // As keyliste.bat would have made it: from the ring as it is now.
        reader.recordListingSource(name.substr(0, name.find('.')));
        return path;
    }
    // Replaces the whole zifran.ini. It can be called between two reads with the same reader,
    // since readKeyRing goes by the value in the file at that time.
    void noticeBeforeReading(const char* value)
    {
        dir.write("Zifran Programm/zifran.ini", std::string("[Zifran]\r\nLeseMeldung=") + value + "\r\n");
    }
    std::string keyliste(const std::string& parameter) const { return state.programDir + "keyliste.bat " + parameter; }
    // The reader shows and stores ring paths in upper case, umlauts included, while the file on
    // disk keeps its own case. dir.path() ends in a slash.
    std::string upperRing() const { return text::toUpper(dir.path()) + "MAIL PGP/JÜRGEN/PUBRING.PGP"; }

    test::TempDir dir{"zifran-keys"};
    AppState state;
    ScriptedDesktop desktop;
    // Must come after state and desktop, since members are built in the order of declaration. The
    // reader works on this same state: a test changes state.pgpDir later and expects the next read
    // to follow.
    KeyReader reader{state, desktop};
    KeyListView view;
    std::string ring;
    std::vector<std::string> presented;
};

TEST_F(KeyReaderTest, FreshListingFillsTheViewWithoutStartingAnything)
{
    listing("pubring.key", kTwoKeys);
    view.markedCount = "3";
    view.liste = {"alt"};
    // An empty ring path stands for pubring.pgp in the PGP directory.
    reader.readKeyRing(view, "");
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_THAT(desktop.boxes, IsEmpty());
    EXPECT_EQ(view.keytext, upperRing());
    EXPECT_EQ(state.ringPath, upperRing());
    // An entry is the user ID, two blanks, then size, key ID and date, with the padding before 512
    // dropped. liste2 holds the bare key ID at the same index.
    EXPECT_THAT(view.liste, ElementsAre("Anna \xc3\x84pfel <anna@example.org>  1024/0DDC1E4D 1996/01/18",
                                        "Bernd Brot <bernd@example.org>  512/12345678 1995/11/02"));
    EXPECT_THAT(view.liste2, ElementsAre("0DDC1E4D", "12345678"));
    EXPECT_EQ(view.keyCount, "2");
    EXPECT_EQ(view.markedCount, "");
}

TEST_F(KeyReaderTest, EqualSecondIsFreshOneSecondOlderIsStale)
{
    listing("pubring.key", kTwoKeys, kNoon);
    EXPECT_FALSE(reader.listingIsStale("PUBRING"));
    // listing() records the source again, so only the date, one second before the ring's, can make
    // this one stale.
    listing("pubring.key", kTwoKeys, kNoon - 1);
    EXPECT_TRUE(reader.listingIsStale("PUBRING"));
    // A listing that was written later, however long ago, is used.
    setTime(ring, 1000);
    // The ring now dates from 1000, and listing() records it so; against the earlier record the
    // changed ring date would itself make the listing stale. The lower-case name below must lead
    // to the same files.
    listing("pubring.key", kTwoKeys, kNoon + 1);
    EXPECT_FALSE(reader.listingIsStale("pubring"));
}

TEST_F(KeyReaderTest, StaleListingStartsKeylisteAndLeavesTheListsEmpty)
{
    listing("pubring.key", kTwoKeys, kNoon - 1);
    view.keyCount = "7";
    reader.readKeyRing(view, "");
    EXPECT_THAT(desktop.started, ElementsAre(keyliste("PUBRING")));
    EXPECT_THAT(desktop.boxes, IsEmpty()) << "no LeseMeldung: no notice";
    EXPECT_THAT(view.liste, IsEmpty());
    EXPECT_THAT(view.liste2, IsEmpty());
    EXPECT_EQ(view.keyCount, "7") << "the count shown before stays";
    EXPECT_EQ(view.keytext, upperRing());
    EXPECT_EQ(state.ringPath, upperRing());

    // Once PGP has written the listing, the next read shows it.
    listing("pubring.key", kTwoKeys, kNoon + 5);
    reader.readKeyRing(view, view.keytext);
    EXPECT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(view.liste2.size(), 2u);
}

TEST_F(KeyReaderTest, LeseMeldungMinusOneShowsTheNoticeBeforeTheConsole)
{
    for (const char* value : {"0", "1"}) {
        noticeBeforeReading(value);
        desktop.log.clear();
        reader.readKeyRing(view, "");
        EXPECT_THAT(desktop.log, ElementsAre("startProgram " + keyliste("PUBRING"))) << value;
    }
    noticeBeforeReading("-1");
    desktop.log.clear();
    reader.readKeyRing(view, "");
    EXPECT_THAT(desktop.log, ElementsAre(kNotice, "startProgram " + keyliste("PUBRING")));
    EXPECT_EQ(presented.back(), upperRing()) << "the window shows the ring while the notice is up";
}

// Every PGP directory's ring is pubring.pgp and every listing PUBRING.key:
// a listing shows only for the ring it was made from, whichever comes first.
TEST_F(KeyReaderTest, ListingOfAnotherDirectorysRingIsNeverShown)
{
    const std::string oneKey = "pub  1024/AAAA1111 1996/01/18 Nur Einer\n1 matching key found.\n";
    struct Directory {
        std::string pgpDir;
        std::string listing;
        std::string firstId;
    };
    const Directory small{dir.mkdir("klein/.pgp2"), oneKey, "AAAA1111"};
    const Directory big{state.pgpDir, kTwoKeys, "0DDC1E4D"};
    // The big ring is older than any listing made today.
    setTime(ring, 1000);
    setTime(dir.write("klein/.pgp2/pubring.pgp", "small ring"), 2000);
    // Each order comes back to its first directory after the other one's listing has taken the
    // shared name. With rings dated 1000 and 2000, both older than kNoon, the dates alone would
    // accept the wrong listing.
    for (const auto& order : {std::vector<const Directory*>{&small, &big, &small}, {&big, &small, &big}}) {
        fs::remove(state.programDir + "PUBRING.key");
        for (const Directory* d : order) {
            SCOPED_TRACE(d->pgpDir);
            state.pgpDir = d->pgpDir;
            const size_t started = desktop.started.size();
            KeyListView first;
            reader.readKeyRing(first, "");
            EXPECT_THAT(first.liste2, IsEmpty()) << "the other directory's listing is not this ring's";
            ASSERT_EQ(desktop.started.size(), started + 1);
            // keyliste.bat writes the listing; the next read shows it.
            setTime(dir.write("Zifran Programm/PUBRING.key", d->listing), kNoon);
            // No test helper recorded the source this time. The second read finds the listing
            // fresh because the first one recorded its ring when it started keyliste.bat.
            KeyListView second;
            reader.readKeyRing(second, second.keytext);
            EXPECT_EQ(desktop.started.size(), started + 1);
            ASSERT_FALSE(second.liste2.empty());
            EXPECT_EQ(second.liste2[0], d->firstId);
        }
    }
}

TEST_F(KeyReaderTest, RingChangedWithinTheSameSecondOrReplacedIsStale)
{
    // Ten seconds newer than the ring, so the date check passes throughout and whatever turns
    // stale below does so through the recorded source.
    listing("pubring.key", kTwoKeys, kNoon + 10);
    EXPECT_FALSE(reader.listingIsStale("PUBRING"));
    dir.write("Mail PGP/jürgen/pubring.pgp", "ring bytes and one key more");
    setTime(ring, kNoon);
    EXPECT_TRUE(reader.listingIsStale("PUBRING")) << "same second, other size";

    listing("pubring.key", kTwoKeys, kNoon + 10);
    // Both files exist at once, so the copy has another inode; after the rename it carries the
    // ring's name with equal bytes, size and date.
    const std::string copy = dir.write("Mail PGP/jürgen/copy", test::readBytes(ring));
    setTime(copy, kNoon);
    ASSERT_TRUE(fs::rename(copy, ring));
    EXPECT_TRUE(reader.listingIsStale("PUBRING")) << "same size and time, another file";

    // A damaged or missing record cannot vouch for the listing.
    listing("pubring.key", kTwoKeys, kNoon + 10);
    dir.write("Zifran Programm/pubring.key.ring", "Zifran-Schluesselliste 1\r\n1\r\nx\r\n");
    EXPECT_TRUE(reader.listingIsStale("PUBRING"));
    fs::remove(state.programDir + "pubring.key.ring");
    EXPECT_TRUE(reader.listingIsStale("PUBRING"));
}

// A new PGP program lists the same ring otherwise (what it greys, and why).
TEST_F(KeyReaderTest, ListingIsFreshOnlyForThePgpProgramThatMadeIt)
{
    const std::string program = state.pgpDir + "pgp.exe";
    // Both versions used below are ten bytes long and are dated 1000, so neither size nor
    // modification time tells them apart.
    const auto placeProgram = [&](const std::string& bytes) {
        setTime(dir.write("Mail PGP/jürgen/pgp.exe", bytes), 1000);
    };
    const auto statOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st;
    };
    // change runs after the listing has been recorded. An ASSERT inside it ends the lambda but not
    // the test, which goes on to the checks below.
    struct Case {
        const char* name;
        bool programBefore;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"replaced by set-up (a new file renamed over it)", true,
         [&] {
             const std::string copy = dir.write("Mail PGP/jürgen/.pgp.exe.neu", "program v1");
             setTime(copy, 1000);
             ASSERT_TRUE(fs::rename(copy, program));
         }},
        {"copied over in place, its size and time kept", true,
         [&] {
             // setTime can restore the modification time but not the change time, which a rewrite
             // moves on. The clock behind it advances in steps, and two quick writes can share a
             // stamp; hence the loop writes until the stamp differs.
             const struct stat before = statOf(program);
             struct stat after = before;
             // Until the clock that stamps the change has moved on.
             while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec) {
                 placeProgram("program v2");
                 after = statOf(program);
             }
             ASSERT_EQ(after.st_ino, before.st_ino);
             ASSERT_EQ(after.st_size, before.st_size);
             ASSERT_EQ(after.st_mtime, before.st_mtime);
         }},
        {"removed", true, [&] { ASSERT_TRUE(fs::remove(program)); }},
        {"installed where there was none", false, [&] { placeProgram("program v1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away what the case before left; a case without programBefore is recorded with the
        // program absent.
        fs::remove(program);
        if (c.programBefore)
            placeProgram("program v1");
        listing("pubring.key", kTwoKeys, kNoon + 10);
        ASSERT_FALSE(reader.listingIsStale("PUBRING")) << "the program as it was at the listing";
        c.change();
        EXPECT_TRUE(reader.listingIsStale("PUBRING"));

        desktop.started.clear();
        reader.readKeyRing(view, "");
        EXPECT_THAT(desktop.started, ElementsAre(keyliste("PUBRING")));
        EXPECT_FALSE(test::fileExists(state.programDir + "pubring.key")) << "the old program's listing is not kept";
    }
}

TEST_F(KeyReaderTest, MissingRingUsesAnExistingListing)
{
    // No freunde.pgp is placed in the PGP directory either, so there is no ring date to compare
    // and a listing from 1000 will do.
    listing("freunde.key", kTwoKeys, 1000);
    reader.readKeyRing(view, "/anderswo/FREUNDE.PGP");
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_EQ(view.liste2.size(), 2u);
    EXPECT_EQ(state.ringPath, "/ANDERSWO/FREUNDE.PGP");
}

TEST_F(KeyReaderTest, RingElsewhereIsDatedAsTheRingOfThatNameInThePgpDirectory)
{
    const std::string other = dir.write("Ablage/pubring.pgp", "other ring");
    setTime(other, 1000);
    // Newer than the ring passed in (1000) but older than the one in the PGP directory (kNoon).
    // That keyliste.bat starts shows that the second one was compared.
    listing("pubring.key", kTwoKeys, kNoon - 100);
    reader.readKeyRing(view, other);
    EXPECT_THAT(desktop.started, ElementsAre(keyliste("pubring")));
    EXPECT_EQ(state.ringPath, text::toUpper(dir.path()) + "ABLAGE/PUBRING.PGP");
}

TEST_F(KeyReaderTest, ListingWithoutKeyLinesIsReportedAndDeleted)
{
    const std::string path = listing("pubring.key", "\nKeyring file 'PUBRING.pgp' does not exist.\n");
    view.keyCount = "9";
    view.markedCount = "1";
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Der Schlüsselbund " + upperRing() +
                                         " enthält entweder keine öffentlichen Schlüssel, oder es handelt sich "
                                         "nicht um einen Schlüsselbund.");
    EXPECT_EQ(desktop.boxes[0].title, "Schlüsselbund");
    EXPECT_EQ(desktop.boxes[0].style.value(), 48);
    EXPECT_FALSE(test::fileExists(path));
    EXPECT_EQ(view.keytext, "");
    EXPECT_EQ(view.keyCount, "");
    EXPECT_EQ(view.markedCount, "");
    EXPECT_EQ(state.ringPath, upperRing()) << "RingPath follows the ring even without keys";
    EXPECT_THAT(presented, ElementsAre(upperRing()));
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(KeyReaderTest, RingPathsOfEveryShape)
{
    // The name is taken after the last slash and up to the first dot: "a.b/ring.alt.pgp" gives
    // "ring", and "freunde" stays whole. Names with blanks are quoted. A path ending in a slash
    // has no name and a pattern names no single ring, so both end in the message without a start.
    struct Case {
        const char* name;
        std::string ring;
        std::string listingName; // "" : none on disk
        std::string started;     // "" : nothing started
        size_t keys;
        bool noKeysMessage;
    } cases[] = {
        {"Blanks", dir.path() + "x/mein ring.pgp", "", keyliste("\"mein ring\""), 0, false},
        {"BlanksListed", dir.path() + "x/Mein Ring.pgp", "mein ring.key", "", 2, false},
        {"Umlauts", dir.path() + "x/Schlüssel.pgp", "schlüssel.key", "", 2, false},
        {"UmlautsUpperCase", dir.path() + "X/SCHLÜSSEL.PGP", "", keyliste("SCHLÜSSEL"), 0, false},
        {"SeveralDots", dir.path() + "a.b/ring.alt.pgp", "", keyliste("ring"), 0, false},
        {"NoExtension", dir.path() + "x/freunde", "", keyliste("freunde"), 0, false},
        {"Directory", state.pgpDir, "", "", 0, true},
        {"DirectoryWithoutSlash", dir.path() + "Mail PGP", "", keyliste("\"Mail PGP\""), 0, false},
        {"Pattern", dir.path() + "x/*.pgp", "", "", 0, true},
    };
    for (const Case& c : cases) {
        desktop.started.clear();
        desktop.boxes.clear();
        std::string path;
        if (!c.listingName.empty())
            path = listing(c.listingName, kTwoKeys, kNoon + 10);
        reader.readKeyRing(view, c.ring);
        EXPECT_EQ(desktop.started, c.started.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started})
            << c.name;
        EXPECT_EQ(view.liste.size(), c.keys) << c.name;
        EXPECT_EQ(desktop.boxes.size(), c.noKeysMessage ? 1u : 0u) << c.name;
        // Otherwise schlüssel.key from one case would serve the next, which expects the same name
        // to start keyliste.bat.
        if (!path.empty())
            ::unlink(path.c_str());
    }
    EXPECT_EQ(test::readBytes(ring), "ring bytes");
}

TEST_F(KeyReaderTest, ATypedTildeIsTheHomeDirectory)
{
    std::string home = dir.path();
    // Drops the trailing slash, since the typed path brings its own after the tilde. HOME is set
    // on the desktop, not in the process.
    home.pop_back();
    desktop.setEnvironment("HOME", home);
    reader.readKeyRing(view, "~/Mail PGP/jürgen/pubring.pgp");
    EXPECT_EQ(view.keytext, upperRing());
    EXPECT_EQ(state.ringPath, upperRing());
}

TEST_F(KeyReaderTest, BadListingsNeverHarmTheRing)
{
    const std::string key = "pub  1024/0DDC1E4D 1996/01/18 Anna\r\n";
    std::string big;
    // One block is 36 bytes of key line plus 202 of filler, 238 in all; 220290 blocks are needed
    // to reach 52428800 bytes, and each must give one entry.
    while (big.size() < 50u * 1024 * 1024)
        big += key + std::string(200, '#') + "\r\n";
    // A key count of 0 stands for the message and a deleted listing. The binary text is split
    // after \x7f because the E of ELF would be read as another hex digit; the lengths 11 and 36
    // keep the embedded NULs in the strings. CrOnly drops the line feed from each key line, so a
    // lone carriage return has to end a line.
    struct Case {
        const char* name;
        std::string content;
        size_t keys;
    } cases[] = {
        {"Empty", "", 0},
        {"Binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0",
                     11) +
             std::string(4000, '\xff'),
         0},
        {"FiftyMegabytes", big, big.size() / (key.size() + 202)},
        {"NoLineEndAtTheEnd", "pub  1024/0DDC1E4D 1996/01/18 Anna", 1},
        {"HundredKilobyteLines", std::string(100 * 1024, 'a') + "\n" + key + std::string(100 * 1024, ' ') + "\n", 1},
        {"NulBytes", std::string("pub\0 1024/0DDC1E4D 1996/01/18 A\0nna\n", 36), 1},
        {"CrOnly", key.substr(0, key.size() - 1) + key.substr(0, key.size() - 1), 2},
        {"LfOnly", "pub  1024/0DDC1E4D 1996/01/18 Anna\npub  1024/0DDC1E4E 1996/01/18 Bea\n", 2},
        {"InvalidUtf8", "pub  1024/0DDC1E4D 1996/01/18 \xc3\x28\xa0\xa1\n", 1},
        {"KeyLineWithoutSlash", "pub  0DDC1E4D 1996/01/18 Anna\n", 1},
        {"KeyLineWithoutUserId", "pub  1024/0DDC1E4D 1996/01/18\n", 1},
    };
    for (const Case& c : cases) {
        desktop.boxes.clear();
        const std::string path = listing("pubring.key", c.content, kNoon + 1);
        reader.readKeyRing(view, "");
        EXPECT_EQ(view.liste.size(), c.keys) << c.name;
        EXPECT_EQ(view.liste2.size(), c.keys) << c.name;
        EXPECT_EQ(desktop.boxes.size(), c.keys == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(test::fileExists(path), c.keys != 0) << c.name << ": only a listing without keys is deleted";
        if (c.keys) {
            EXPECT_EQ(view.keyCount, std::to_string(c.keys)) << c.name;
        }
    }
    EXPECT_THAT(desktop.started, IsEmpty());
    EXPECT_EQ(test::readBytes(ring), "ring bytes");
    struct stat st;
    ASSERT_EQ(::stat(ring.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kNoon);
}

TEST_F(KeyReaderTest, ListingThatCannotBeReadIsToldAndKept)
{
    // A directory by the listing's name stands for a listing that exists but
    // cannot be opened (it vanished, or it is not a file).
    ::mkdir((state.programDir + "pubring.key").c_str(), 0755);
    setTime(state.programDir + "pubring.key", kNoon + 1);
    // Without this record the listing would be stale and the reader would start keyliste.bat
    // rather than try to open it.
    reader.recordListingSource("pubring");
    view.keyCount = "4";
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text,
              "Die Schlüsselliste " + state.programDir + "PUBRING.key kann nicht gelesen werden.");
    EXPECT_THAT(view.liste, IsEmpty());
    EXPECT_EQ(view.keyCount, "");
    EXPECT_TRUE(test::fileExists(state.programDir + "pubring.key"));
    EXPECT_THAT(desktop.started, IsEmpty());
}

TEST_F(KeyReaderTest, StartFailureOfKeylisteIsReported)
{
    desktop.queueStartError("Datei oder Verzeichnis nicht gefunden");
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, "Datei oder Verzeichnis nicht gefunden");
    EXPECT_EQ(desktop.boxes[0].style.value(), 0);
}

// Watched, keyliste.bat tells its end; what it left is used only when PGP
// ended well with a whole listing, else the window says what went wrong in
// PGP's words, and nothing is kept as the ring's listing.
TEST_F(KeyReaderTest, EndOfAWatchedListingIsToldAndAFailedOneIsNotKept)
{
    std::vector<std::pair<std::string, int>> ends;
    // With this callback set, the reader starts keyliste.bat watched, and desktop.endings receives
    // a function that plays its end.
    reader.setListingEnded([&](const std::string& l, int status) { ends.emplace_back(l, status); });
    reader.readKeyRing(view, "");
    ASSERT_EQ(desktop.endings.size(), 1u) << "started watched";
    EXPECT_THAT(desktop.started, ElementsAre(keyliste("PUBRING")));
    // Plays an end with code 15. The reader passes on listing path and code; judging them is left
    // to listingIsUsable, called separately below.
    desktop.endings[0](15);
    const std::string path = state.programDir + "PUBRING.key";
    EXPECT_THAT(ends, ElementsAre(std::make_pair(path, 15)));

    const std::string damaged = "Cannot read key ring 'pubring.pgp': it is damaged at byte 307.\n";
    const std::string cut = kTwoKeys.substr(0, kTwoKeys.find("2 matching"));
    // told is built from the listing without its blank, heading and key lines, followed by the
    // exit code if it is not 0. So kTwoKeys with code 1 leaves the ring line and the count line.
    // With code 15 or 2, an empty and a missing file both lead to the sentence about the terminal.
    struct Case {
        const char* name;
        std::optional<std::string> content;
        int status;
        const char* told; // "" when the listing is used
    } cases[] = {
        {"Whole", kTwoKeys, 0, ""},
        {"PgpsWords", "\nKey ring: 'pubring.pgp'\n" + damaged, 15,
         "PGP konnte den Schlüsselbund RING nicht auflisten:\r\n\r\nKey ring: 'pubring.pgp'\r\n"
         "Cannot read key ring 'pubring.pgp': it is damaged at byte 307.\r\n\r\n(PGP endete mit dem Fehlercode 15.)"},
        {"WordsOnlyInTheTerminal", "", 15,
         "PGP konnte den Schlüsselbund RING nicht auflisten. PGP hat seine Meldung nur im Terminal gezeigt.\r\n\r\n"
         "(PGP endete mit dem Fehlercode 15.)"},
        {"WholeButFailed", kTwoKeys, 1,
         "PGP konnte den Schlüsselbund RING nicht auflisten:\r\n\r\nKey ring: 'PUBRING.pgp'\r\n"
         "2 matching keys found.\r\n\r\n(PGP endete mit dem Fehlercode 1.)"},
        {"CutShort", cut, 0, "PGP konnte den Schlüsselbund RING nicht auflisten:\r\n\r\nKey ring: 'PUBRING.pgp'"},
        {"CutShortWithoutWords", "pub  1024/0DDC1E4D 1996/01/18 Anna\n", 0,
         "PGP konnte den Schlüsselbund RING nicht auflisten (die Liste ist unvollständig)."},
        {"Missing", std::nullopt, 2,
         "PGP konnte den Schlüsselbund RING nicht auflisten. PGP hat seine Meldung nur im Terminal gezeigt.\r\n\r\n"
         "(PGP endete mit dem Fehlercode 2.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.boxes.clear();
        ::unlink(path.c_str());
        if (c.content)
            listing("PUBRING.key", *c.content);
        KeyListView v;
        v.keytext = "RING";
        v.liste = {"alt"};
        const bool usable = reader.listingIsUsable(v, path, c.status);
        EXPECT_EQ(usable, !*c.told);
        if (usable) {
            EXPECT_THAT(desktop.boxes, IsEmpty());
            EXPECT_TRUE(test::fileExists(path));
            continue;
        }
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, c.told);
        EXPECT_EQ(desktop.boxes[0].title, "Schlüsselbund");
        EXPECT_EQ(desktop.boxes[0].style.value(), 48);
        EXPECT_THAT(v.liste, IsEmpty());
        EXPECT_EQ(v.keytext, "");
        EXPECT_FALSE(test::fileExists(path));
        EXPECT_FALSE(test::fileExists(reader.sourcePath("PUBRING"))) << "the next read lists the ring anew";
    }
}

TEST_F(KeyReaderTest, GrowingListingGivesTheWholeLinesItHoldsSoFar)
{
    std::vector<std::string> ids;
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
        char id[9];
        std::snprintf(id, sizeof id, "%08X", i);
        ids.push_back(id);
        lines.push_back(std::string("pub  1024/") + id + " 1996/01/18 Nutzer " + std::to_string(i) + "\r\n");
    }
    // One whole line is there before the writer starts, so no read may come out empty.
    const std::string path = listing("pubring.key", lines[0]);
    std::string all;
    for (size_t i = 1; i < lines.size(); ++i)
        all += lines[i];
    // The child leaves through _exit, so it neither runs the fixture's destructors nor reports
    // test results a second time.
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        // Chunks of 7 bytes split lines anywhere, the key ID included.
        for (size_t at = 0; at < all.size(); at += 7) {
            (void)!::write(fd, all.data() + at, std::min<size_t>(7, all.size() - at));
            ::usleep(20);
        }
        ::_exit(0);
    }
    size_t reads = 0;
    int status = 0;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        // Each append changes the file's date; setting it before each read keeps the listing just
        // newer than the ring.
        setTime(path, kNoon + 1);
        reader.readKeyRing(view, "");
        ++reads;
        // Every entry is the whole key of its place, the last one too.
        ASSERT_FALSE(view.liste2.empty());
        // A read can meet a line cut inside its key ID, such as "pub  1024/0000"; that must not
        // appear as a shorter ID.
        for (size_t i = 0; i < view.liste2.size(); ++i)
            ASSERT_EQ(view.liste2[i], ids[i]);
    }
    EXPECT_GT(reads, 1u);
    setTime(path, kNoon + 1);
    reader.readKeyRing(view, "");
    EXPECT_EQ(view.liste2, ids);
    EXPECT_THAT(desktop.started, IsEmpty());
}

} // namespace
} // namespace zifran
