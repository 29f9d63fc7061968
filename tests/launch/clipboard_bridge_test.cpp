/*
 * Checks the traffic between the clipboard and text files. The pure conversions come first:
 * clipboard text to transfer-file bytes, and file bytes back to clipboard text or to a refusal.
 * The fixtures then run both directions against a scripted desktop and a temporary directory,
 * where ablage.txt must be replaced whole or keep its old bytes, and a refused read must leave the
 * clipboard alone. The last test decides whether the result of a run may be copied, using a file
 * stamp taken before that run.
 */
#include "launch/clipboard_bridge.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zifran {
namespace {

using test::modeOf;
using test::namesIn;
using test::TempDir;
using testing::ElementsAre;
using testing::IsEmpty;
using Outcome = ClipboardToFileResult::Outcome;

const std::string kCopyError = "Fehler beim kopieren des Textes in die Zwischenablage. Eventuell handelt es sich "
                               "nicht um eine Textdatei.\r\n";

// A CR LF pair, a lone LF and a lone CR each turn into one CR LF, and one more is added at the end
// even if the text already closes with one. So "a\nb\n" ends in two CR LF, which reads as an empty
// last line.
TEST(ClipboardBytes, TransferFileHoldsTheTextAndOneCrLf)
{
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string clip;
        std::string file;
    } rows[] = {
        {"one word", "abc", "abc\r\n"},
        {"CR LF lines", "a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        // One line end throughout, whichever the other program used.
        {"LF lines", "a\nb\n", "a\r\nb\r\n\r\n"},
        {"CR lines", "a\rb", "a\r\nb\r\n"},
        {"mixed", "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd\r\n"},
        {"empty lines", "\n\n", "\r\n\r\n\r\n"},
        {"LF CR is two ends", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"NUL kept", "a\0b"s, "a\0b\r\n"s},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TransferFileBytes(row.clip), row.file) << row.name;
    // Blanks alone count as no text, just like an empty clipboard, while a tab or a bare line end
    // does count.
    EXPECT_FALSE(ClipboardHoldsText(""));
    EXPECT_FALSE(ClipboardHoldsText("    "));
    EXPECT_TRUE(ClipboardHoldsText("\r\n"));
    EXPECT_TRUE(ClipboardHoldsText("\t"));
    EXPECT_TRUE(ClipboardHoldsText("  x  "));
}

// One line end at the close of the file is removed and no more, so a file ending in an empty line
// keeps the first of its last two. The line ends that stay become CR LF.
TEST(ClipboardBytes, FileTextLosesOnlyItsLastLineEnd)
{
    using namespace std::string_literals;
    // nullopt means the bytes were refused as non-text, while an empty string is a valid result.
    // Some literals are split after a hex escape because a following letter such as e or a would
    // be read as another hex digit.
    const struct {
        const char* name;
        std::string file;
        std::optional<std::string> clip;
    } rows[] = {
        {"two lines", "A\r\nB\r\n", "A\r\nB"},
        {"last line without end", "A\r\nB", "A\r\nB"},
        {"ends with an empty line", "A\r\nB\r\n\r\n", "A\r\nB\r\n"},
        {"unix line ends", "A\nB\n", "A\r\nB"},
        {"empty file", "", ""},
        {"only a line end", "\r\n", ""},
        {"umlauts", "Grüße\r\n", "Grüße"},
        {"NUL byte", "A\0B\r\n"s, std::nullopt},
        // Not UTF-8: the system's 8-bit texts, code page 1252.
        {"Windows-1252",
         "Gr\xfc\xdf"
         "e\r\n",
         "Grüße"},
        {"Windows-1252 signs",
         "\x80 5,\x96 \x84"
         "ab\x93\n\xe4\n",
         "€ 5,– „ab“\r\nä"},
        {"UTF-8 stays UTF-8", "\xe2\x82\xac\n", "€"},
        {"binary", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ClipboardTextFromFile(row.file), row.clip) << row.name;
}

class ClipboardToFileTest : public testing::Test {
protected:
    std::string ablage() const { return dir.file("ablage.txt"); }

    TempDir dir{"zifran-ablage"};
    ScriptedDesktop desktop;
};

// The private mode must hold for a new file and also when the replaced file was readable by
// others, so the old mode must not carry over.
TEST_F(ClipboardToFileTest, WritesExactBytesReadableByTheOwnerOnly)
{
    desktop.setClipboardText("abc");
    EXPECT_EQ(ClipboardToFile(desktop, dir.path()).outcome, Outcome::Written);
    EXPECT_EQ(test::readBytes(ablage()), "abc\r\n");
    EXPECT_EQ(modeOf(ablage()), 0600u);

    // An old, readable transfer file is replaced whole and becomes private.
    ::chmod(ablage().c_str(), 0644);
    // Neither the size nor a NUL may cut the text short. The lengths are given explicitly because
    // a plain literal would stop at the NUL: the two bytes NUL LF come back as the five bytes NUL
    // CR LF CR LF.
    const std::string big(50 * 1024 * 1024, 'x');
    desktop.setClipboardText(big + std::string("\0\n", 2));
    EXPECT_TRUE(ClipboardToFile(desktop, dir.path()).written());
    EXPECT_EQ(test::readBytes(ablage()), big + std::string("\0\r\n\r\n", 5));
    EXPECT_EQ(modeOf(ablage()), 0600u);
    EXPECT_THAT(namesIn(dir.path()), ElementsAre("ablage.txt"));
}

TEST_F(ClipboardToFileTest, NoTextWritesNothing)
{
    EXPECT_EQ(ClipboardToFile(desktop, dir.path()).outcome, Outcome::NoText);
    EXPECT_FALSE(test::fileExists(ablage()));
    dir.write("ablage.txt", "alt\r\n");
    desktop.setClipboardText("   ");
    EXPECT_EQ(ClipboardToFile(desktop, dir.path()).outcome, Outcome::NoText);
    EXPECT_EQ(test::readBytes(ablage()), "alt\r\n");
    desktop.setClipboardText("\r\n");
    EXPECT_TRUE(ClipboardToFile(desktop, dir.path()).written());
    EXPECT_EQ(test::readBytes(ablage()), "\r\n\r\n");
}

TEST_F(ClipboardToFileTest, FailureIsReportedAndTheOldFileStaysWhole)
{
    dir.write("ablage.txt", "alt\r\n");
    // A full disk: the write stops after a few bytes.
    const pid_t pid = ::fork();
    // The size limit belongs to a process, so a child takes it on and the test process stays free
    // of it. SIGXFSZ is ignored because its default action would kill the child; now the write
    // simply fails once 100 of the 10002 bytes are reached. _exit skips destructors, so the
    // child's copy of dir is not destroyed while the parent still uses the directory.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedDesktop child;
        child.setClipboardText(std::string(10000, 'y'));
        const ClipboardToFileResult r = ClipboardToFile(child, dir.path());
        ::_exit(r.outcome == Outcome::NotWritten && !r.error.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readBytes(ablage()), "alt\r\n");
    EXPECT_THAT(namesIn(dir.path()), ElementsAre("ablage.txt"));

    // A read-only program directory.
    ::chmod(dir.path().c_str(), 0555);
    // Root ignores the write bit of a directory, so the check must run without those rights to
    // meet EACCES. The mode goes back to 0755 afterwards so that the directory's content can be
    // changed again.
    EXPECT_TRUE(test::runUnprivileged([&] {
        ScriptedDesktop child;
        child.setClipboardText("neu");
        const ClipboardToFileResult r = ClipboardToFile(child, dir.path());
        return r.outcome == Outcome::NotWritten && r.error == std::strerror(EACCES);
    }));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(test::readBytes(ablage()), "alt\r\n");
}

TEST_F(ClipboardToFileTest, KilledWhileWritingLeavesTheOldFileOrTheWholeNewOne)
{
    dir.write("ablage.txt", "alt\r\n");
    const std::string big(50 * 1024 * 1024, 'z');
    const pid_t writer = ::fork();
    if (writer == 0) {
        ScriptedDesktop child;
        child.setClipboardText(big);
        ClipboardToFile(child, dir.path());
        ::_exit(0);
    }
    // Killed as soon as the writing shows, unless it was done first.
    int status = 0;
    bool done = false;
    // Polls without blocking: waitpid with WNOHANG returns 0 while the writer runs and its pid
    // once it has ended. Writing shows as a second name in the directory or as a size other than
    // 5, the length of the old content. On an error file_size returns its largest value, which
    // also ends the loop.
    for (bool writing = false; !writing && !done;) {
        done = ::waitpid(writer, &status, WNOHANG) == writer;
        std::error_code ec;
        writing = namesIn(dir.path()).size() > 1 || std::filesystem::file_size(ablage(), ec) != 5;
    }
    // A writer already collected by the loop no longer owns its pid, so it must not be signalled.
    // Otherwise the second waitpid makes sure it is gone before the file is read.
    if (!done) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
    }
    const std::string after = test::readBytes(ablage());
    EXPECT_TRUE(after == "alt\r\n" || after == big + "\r\n") << after.size() << " bytes";
}

class FileToClipboardTest : public testing::Test {
protected:
    FileToClipboardTest() { desktop.setClipboardText("vorher"); }

    // Checks one refused copy and that the clipboard still has the text set by the constructor.
    // The boxes are cleared at the end so that the next refusal in the same test is counted from
    // zero.
    void expectOneBox(const std::string& text)
    {
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, text);
        EXPECT_EQ(desktop.boxes[0].style, box::Exclamation);
        EXPECT_EQ(desktop.boxes[0].title, "Zwischenablage");
        EXPECT_EQ(desktop.clipboardText(), "vorher");
        desktop.boxes.clear();
    }

    TempDir dir{"zifran-ziel"};
    ScriptedDesktop desktop;
};

TEST_F(FileToClipboardTest, PutsTheLinesWithoutTheLastLineEnd)
{
    EXPECT_TRUE(FileToClipboard(desktop, dir.write("Brief.txt", "A\r\nB\r\n")));
    EXPECT_EQ(desktop.clipboardText(), "A\r\nB");
    EXPECT_TRUE(FileToClipboard(desktop, dir.write("Alt.txt", "Gr\xfc\xdf"
                                                              "e \x80\r\n")));
    EXPECT_EQ(desktop.clipboardText(), "Grüße €");
    ScriptedDesktop empty;
    // A clipboard that held no text is filled as well, and the file is found although it is called
    // Brief.txt on disk.
    EXPECT_TRUE(FileToClipboard(empty, dir.file("BRIEF.TXT")));
    EXPECT_EQ(empty.clipboardText(), "A\r\nB");
    EXPECT_THAT(desktop.boxes, IsEmpty());
    EXPECT_THAT(empty.boxes, IsEmpty());
}

// An empty name, an absent file and a directory get their own texts instead of kCopyError, because
// they are turned down before a copy is tried.
TEST_F(FileToClipboardTest, MissingTargetsAreNamed)
{
    EXPECT_FALSE(FileToClipboard(desktop, ""));
    expectOneBox("Bitte geben Sie die Zieldatei an.");
    EXPECT_FALSE(FileToClipboard(desktop, dir.file("fehlt.txt")));
    expectOneBox("Die Zieldatei " + dir.file("fehlt.txt") + " existiert nicht.");
    dir.mkdir("ordner");
    EXPECT_FALSE(FileToClipboard(desktop, dir.file("ordner")));
    expectOneBox("Die Zieldatei " + dir.file("ordner") + " existiert nicht.");
}

TEST_F(FileToClipboardTest, UnreadableOrNonTextTargetsLeaveTheClipboard)
{
    // A pattern passes the search but names no file that can be opened.
    dir.write("brief.txt", "A\r\n");
    EXPECT_FALSE(FileToClipboard(desktop, dir.file("*.txt")));
    expectOneBox(kCopyError + std::strerror(ENOENT) + "(" + std::to_string(ENOENT) + ")");

    // Opening and reading this file succeeds, so there is no system error to report; EILSEQ fills
    // that place and the box keeps its usual form.
    const std::string notText = kCopyError + std::strerror(EILSEQ) + "(" + std::to_string(EILSEQ) + ")";
    EXPECT_FALSE(FileToClipboard(desktop, dir.write("daten.bin", std::string("A\0B\r\n", 5))));
    expectOneBox(notText);

    // With mode 0 the file exists but cannot be opened. The directory gets 0755 so that an
    // unprivileged process can still reach it and the refusal comes from the file itself.
    const std::string locked = dir.write("gesperrt.txt", "A\r\n");
    ::chmod(locked.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(test::runUnprivileged([&] {
        ScriptedDesktop child;
        child.setClipboardText("vorher");
        return !FileToClipboard(child, locked) && child.clipboardText() == "vorher" && child.boxes.size() == 1 &&
               child.boxes[0].text == kCopyError + std::strerror(EACCES) + "(" + std::to_string(EACCES) + ")";
    }));
}

} // namespace
} // namespace zifran

// Only a new, whole result after a run that ended well reaches the clipboard.
TEST(ResultToClipboard, TakesOnlyANewWholeResultOfAGoodRun)
{
    zifran::test::TempDir dir("zifran-ergebnis");
    const std::string result = dir.file("ablage.asc");
    const std::string whole = "-----BEGIN PGP MESSAGE-----\nVersion: 2.6\n\nhQEM\n-----END PGP MESSAGE-----\n";
    // A row describes one run: the bytes it leaves, its exit status and the kind of armour asked
    // for. A nonzero status outweighs a whole file. Incomplete covers an armour without its END
    // line, a whole block of another kind, and bytes that are no armour.
    struct Case {
        const char* what;
        std::optional<std::string> bytes; // nothing: no file written by the run
        int status;
        zifran::ArmourKind kind;
        zifran::ResultCopy expected;
    } cases[] = {
        {"whole", whole, 0, zifran::ArmourKind::Message, zifran::ResultCopy::Copied},
        {"PGP failed", whole, 1, zifran::ArmourKind::Message, zifran::ResultCopy::PgpFailed},
        {"no file", std::nullopt, 0, zifran::ArmourKind::Message, zifran::ResultCopy::NoNewResult},
        {"cut short", "-----BEGIN PGP MESSAGE-----\nVersion: 2.6\n\nhQEM", 0, zifran::ArmourKind::Message,
         zifran::ResultCopy::Incomplete},
        {"other kind", whole, 0, zifran::ArmourKind::SignedText, zifran::ResultCopy::Incomplete},
        {"binary", std::string("\x85\x01\0\x02", 4), 0, zifran::ArmourKind::Message, zifran::ResultCopy::Incomplete},
        {"signed",
         "-----BEGIN PGP SIGNED MESSAGE-----\r\n\r\nText\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\niQ\r\n"
         "-----END PGP SIGNATURE-----\r\n",
         0, zifran::ArmourKind::SignedText, zifran::ResultCopy::Copied},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(result);
        // The stamp must be taken after the old result is gone and before the new one is written,
        // since the comparison with it is what tells a new file from an old one.
        const zifran::FileStamp before = zifran::StampFile(result);
        if (c.bytes)
            dir.write("ablage.asc", *c.bytes);
        zifran::ScriptedDesktop desktop;
        desktop.setClipboardText("vorher");
        EXPECT_EQ(zifran::ArmouredResultToClipboard(desktop, result, before, c.status, c.kind), c.expected) << c.what;
        // The expected text comes from the file conversion, so LF in the armour arrives as CR LF
        // and the last line end is dropped.
        if (c.expected == zifran::ResultCopy::Copied)
            EXPECT_EQ(desktop.clipboardText(), *zifran::ClipboardTextFromFile(*c.bytes)) << c.what;
        else
            EXPECT_EQ(desktop.clipboardText(), "vorher") << c.what;
    }
    // The file of an earlier run, untouched by this one.
    dir.write("ablage.asc", whole);
    // Taken after the write, this stamp matches the file at the time of the check, so a whole
    // armour and status 0 are not enough.
    const zifran::FileStamp old = zifran::StampFile(result);
    zifran::ScriptedDesktop desktop;
    desktop.setClipboardText("vorher");
    EXPECT_EQ(zifran::ArmouredResultToClipboard(desktop, result, old, 0, zifran::ArmourKind::Message),
              zifran::ResultCopy::NoNewResult);
    EXPECT_EQ(desktop.clipboardText(), "vorher");
}
