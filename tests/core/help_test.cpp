/*
 * Takes help texts through the whole path from file to display: parsing into topics, loading with
 * readable messages, resolving commands, searching keywords and producing HTML. Most of these
 * tests share one well-formed sample, and a table of damaged texts fixes the line and wording of
 * each fault. The last two tests check the commands that ShowHelp sends to the desktop and the
 * help file delivered with the program.
 */
#include "core/help.h"
#include "core/help_file.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zifran {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Mixes what the parser has to put up with: a byte order mark, a comment before the identification
// line, CR LF and LF line ends, an empty keyword and a link to a topic that does not exist.
const char* const kGood = "\xEF\xBB\xBF# Kommentar vor der Kennung\r\n"
                          "\r\n"
                          "ZIFRAN-HILFE 1\r\n"
                          "@thema 0 Inhalt\r\n"
                          "@stichwörter Übersicht; Inhalt\r\n"
                          "Erste Zeile\r\n"
                          "# mitten im Text\r\n"
                          "und Fortsetzung.\r\n"
                          "\r\n"
                          "- [[20]]\r\n"
                          "- [[-1|Hilfe benutzen]] & mehr\r\n"
                          "\r\n"
                          "\r\n"
                          "@thema 20 Verschlüsseln <Dateien>\n"
                          "@stichwörter Empfänger;  ; Datei\n"
                          "@stichwörter ASCII Armor\n"
                          "Siehe [[0]] und [[77]].\n"
                          "@thema -1 Hilfe zur Hilfe\n"
                          "@stichwörter empfänger\n";

TEST(HelpFileTest, ParsesTopicsKeywordsAndBodies)
{
    const HelpParseResult r = ParseHelpFile(kGood);
    ASSERT_TRUE(r.file) << r.errorLine << ": " << r.error;
    const HelpFile& f = *r.file;
    ASSERT_EQ(f.topics.size(), 3u);
    const HelpTopic* index = f.find(0);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->title, "Inhalt");
    EXPECT_THAT(index->keywords, ElementsAre("Übersicht", "Inhalt"));
    // The comment inside the text disappears without leaving a gap, the blank line between
    // paragraphs stays as an empty entry, and the blank lines before the next topic are cut off.
    EXPECT_THAT(index->body,
                ElementsAre("Erste Zeile", "und Fortsetzung.", "", "- [[20]]", "- [[-1|Hilfe benutzen]] & mehr"));
    const HelpTopic* encrypt = f.find(20);
    ASSERT_NE(encrypt, nullptr);
    EXPECT_EQ(encrypt->title, "Verschlüsseln <Dateien>");
    // The empty entry between the semicolons is dropped, and the second keyword line adds to the
    // first instead of replacing it.
    EXPECT_THAT(encrypt->keywords, ElementsAre("Empfänger", "Datei", "ASCII Armor"));
    EXPECT_EQ(encrypt->line, 14);
    EXPECT_EQ(f.find(-1)->title, "Hilfe zur Hilfe");
    EXPECT_EQ(f.find(21), nullptr);
    // Each pair holds the topic containing the link and the number it fails to reach.
    EXPECT_THAT(UnresolvedLinks(f), ElementsAre(std::pair{20, 77}));
}

struct DamagedCase {
    const char* name;
    const char* text;
    // Where something is missing altogether, the last line is reported, since that is known only
    // at the end: 2 for OnlyComments and 3 for NoIndex. Other faults name the line they stand on.
    int line;
    const char* error;
};

// The literal in BinaryGarbage is split because E is a hexadecimal digit and would otherwise be
// read as part of the \x7F escape.
const DamagedCase kDamaged[] = {
    {"NoMagic", "@thema 0 Inhalt\n", 1, "keine Zifran-Hilfedatei"},
    {"WrongVersion", "ZIFRAN-HILFE 2\n@thema 0 Inhalt\n", 1, "keine Zifran-Hilfedatei"},
    {"OnlyComments", "# nur\n# Kommentare\n", 2, "keine Zifran-Hilfedatei"},
    {"NoIndex", "ZIFRAN-HILFE 1\n@thema 20 Verschlüsseln\nText\n", 3, "Inhaltsverzeichnis (Thema 0) fehlt"},
    {"TextBeforeTopic", "ZIFRAN-HILFE 1\nlose Zeile\n@thema 0 Inhalt\n", 2, "Text vor dem ersten Thema"},
    {"BadNumber", "ZIFRAN-HILFE 1\n@thema zwanzig Verschlüsseln\n", 2, "ohne gültige Hilfenummer"},
    {"NumberBelowMinusOne", "ZIFRAN-HILFE 1\n@thema -2 Suche\n", 2, "ohne gültige Hilfenummer"},
    {"NumberTooLarge", "ZIFRAN-HILFE 1\n@thema 99999999999 Zu groß\n", 2, "ohne gültige Hilfenummer"},
    {"NoTitle", "ZIFRAN-HILFE 1\n@thema 0\n", 2, "Thema 0 ohne Titel"},
    {"Duplicate", "ZIFRAN-HILFE 1\n@thema 0 Inhalt\n@thema 0 Nochmal\n", 3, "Hilfenummer 0 kommt zweimal vor"},
    {"UnknownDirective", "ZIFRAN-HILFE 1\n@thema 0 Inhalt\n@titel Neu\n", 3, "unbekannte Anweisung \"@titel Neu\""},
    {"GluedDirective", "ZIFRAN-HILFE 1\n@thema0 Inhalt\n", 2, "unbekannte Anweisung"},
    {"KeywordsFirst", "ZIFRAN-HILFE 1\n@stichwörter a\n@thema 0 Inhalt\n", 2, "Stichwörter vor dem ersten Thema"},
    {"OpenLink", "ZIFRAN-HILFE 1\n@thema 0 Inhalt\nSiehe [[20\n", 3, "Verweis ohne schließendes"},
    {"LinkWithoutNumber", "ZIFRAN-HILFE 1\n@thema 0 Inhalt\nSiehe [[Verschlüsseln]]\n", 3, "keine Hilfenummer"},
    {"BinaryGarbage",
     "\x7F"
     "ELF\x02\x01\x01",
     1, "keine Zifran-Hilfedatei"},
};

class DamagedHelpFileTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedHelpFileTest, NamesTheLineAndTheFault)
{
    const HelpParseResult r = ParseHelpFile(GetParam().text);
    EXPECT_FALSE(r.file);
    EXPECT_EQ(r.errorLine, GetParam().line);
    EXPECT_THAT(r.error, HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedHelpFileTest, testing::ValuesIn(kDamaged),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HelpFileTest, LoadingReportsMissingEmptyAndDamagedFilesByName)
{
    test::TempDir dir("zifran-help");
    const std::string missing = dir.file("fehlt.hlp");
    EXPECT_EQ(LoadHelpFile(missing).message, "Die Hilfedatei " + missing + " wurde nicht gefunden.");
    // A directory counts as not found, the same as a missing path.
    EXPECT_EQ(LoadHelpFile(dir.path()).message, "Die Hilfedatei " + dir.path() + " wurde nicht gefunden.");

    // A file holding nothing but blanks and line ends is reported as empty and not as damaged,
    // although it lacks the identification line too.
    const std::string empty = dir.write("leer.hlp", " \r\n\r\n");
    EXPECT_EQ(LoadHelpFile(empty).message, "Die Hilfedatei " + empty + " ist leer.");

    const std::string damaged = dir.write("kaputt.hlp", "ZIFRAN-HILFE 1\n@thema 0 Inhalt\n@foo\n");
    EXPECT_EQ(LoadHelpFile(damaged).message,
              "Die Hilfedatei " + damaged + " ist beschädigt (Zeile 3: unbekannte Anweisung \"@foo\").");

    // Windows-1252 bytes, as an old editor may save them.
    const std::string cp1252 = dir.write("alt.hlp", "ZIFRAN-HILFE 1\n@thema 0 \xDC"
                                                    "bersicht\n");
    // The byte DC is Ü in Windows-1252 but no valid UTF-8 before a plain b. The loader has to
    // convert such a file rather than reject it, and a successful load leaves the message empty.
    const HelpLoadResult old = LoadHelpFile(cp1252);
    ASSERT_TRUE(old.file) << old.message;
    EXPECT_EQ(old.file->find(0)->title, "Übersicht");
    EXPECT_EQ(old.message, "");
}

TEST(HelpFileTest, CommandsResolveToTopicsSearchOrMessages)
{
    const HelpFile f = *ParseHelpFile(kGood).file;
    const std::string path = "/p/zifran.hlp";
    auto kind = HelpRequest::Kind::Topic;
    // Context takes its topic from the number passed along, while Index and HelpOnHelp lead to the
    // fixed topics 0 and -1.
    HelpRequest r = ResolveHelpCommand(f, path, help::Context, 20);
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.context, 20);
    r = ResolveHelpCommand(f, path, help::Index, 0);
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.context, 0);
    r = ResolveHelpCommand(f, path, help::HelpOnHelp, 0);
    EXPECT_EQ(r.context, -1);
    EXPECT_EQ(ResolveHelpCommand(f, path, help::PartialKey, 0).kind, HelpRequest::Kind::Search);

    r = ResolveHelpCommand(f, path, help::Context, 123);
    EXPECT_EQ(r.kind, HelpRequest::Kind::Message);
    EXPECT_EQ(r.message, "Zur Hilfenummer 123 gibt es in der Hilfedatei /p/zifran.hlp kein Thema.");

    // A file without topic -1 still parses, as only topic 0 is required, so the gap has to be
    // answered with a message when the command arrives.
    const HelpFile withoutHelpOnHelp = *ParseHelpFile("ZIFRAN-HILFE 1\n@thema 0 Inhalt\n").file;
    r = ResolveHelpCommand(withoutHelpOnHelp, path, help::HelpOnHelp, 0);
    EXPECT_EQ(r.kind, HelpRequest::Kind::Message);
    EXPECT_EQ(r.message, "Die Hilfedatei /p/zifran.hlp enthält keine Hilfe zur Hilfe.");
    r = ResolveHelpCommand(f, path, help::Command{42}, 0);
    EXPECT_EQ(r.kind, HelpRequest::Kind::Message);
    EXPECT_EQ(r.message, "Unbekannter Hilfebefehl 42.");
}

TEST(HelpFileTest, KeywordSearchMatchesBeginningsWithoutRegardToCase)
{
    const HelpFile f = *ParseHelpFile(kGood).file;
    // The hits do not follow the order of the file: topic -1 stands after topic 20 there but comes
    // first here. Each keyword keeps its own spelling.
    EXPECT_THAT(SearchKeywords(f, "EMPF"), ElementsAre(KeywordHit{"empfänger", -1, "Hilfe zur Hilfe"},
                                                       KeywordHit{"Empfänger", 20, "Verschlüsseln <Dateien>"}));
    EXPECT_THAT(SearchKeywords(f, "über"), ElementsAre(KeywordHit{"Übersicht", 0, "Inhalt"}));
    // Armor is the second word of the keyword ASCII Armor, and only the beginning of the whole
    // keyword counts.
    EXPECT_TRUE(SearchKeywords(f, "Armor").empty());
    // Every keyword begins with the empty string, so all six come back: two from topic 0, three
    // from topic 20 and one from topic -1.
    EXPECT_EQ(SearchKeywords(f, "").size(), 6u);
    EXPECT_EQ(SearchKeywords(f, "").front().keyword, "ASCII Armor");
}

TEST(HelpFileTest, TopicHtmlEscapesTextAndTurnsLinksIntoAnchors)
{
    const HelpFile f = *ParseHelpFile(kGood).file;
    // TopicHtml needs the whole file because a bare [[20]] shows the title of its target, whereas
    // [[-1|Hilfe benutzen]] brings its own text. Titles are escaped inside links too. Consecutive
    // lines are joined with a blank into one paragraph.
    EXPECT_EQ(TopicHtml(f, *f.find(0)), "<h2>Inhalt</h2>\n"
                                        "<p>Erste Zeile und Fortsetzung.</p>\n"
                                        "<ul>\n<li><a href=\"topic:20\">Verschlüsseln &lt;Dateien&gt;</a></li>\n"
                                        "<li><a href=\"topic:-1\">Hilfe benutzen</a> &amp; mehr</li></ul>\n");
    // A link to a missing topic stays plain text.
    EXPECT_EQ(TopicHtml(f, *f.find(20)), "<h2>Verschlüsseln &lt;Dateien&gt;</h2>\n"
                                         "<p>Siehe <a href=\"topic:0\">Inhalt</a> und Thema 77.</p>\n");
}

TEST(HelpFileTest, CandidatesFallBackBesideTheExecutable)
{
    EXPECT_THAT(HelpFileCandidates("/home/u/.local/share/zifran/zifran.hlp", "/usr/bin"),
                ElementsAre("/home/u/.local/share/zifran/zifran.hlp", "/usr/bin/zifran.hlp",
                            "/usr/bin/../share/zifran/zifran.hlp"));
    // The configured file already lies beside the executable, so it is listed once and not twice.
    // The final slash of the directory must not lead to a double slash.
    EXPECT_THAT(HelpFileCandidates("/opt/z/zifran.hlp", "/opt/z/"),
                ElementsAre("/opt/z/zifran.hlp", "/opt/z/../share/zifran/zifran.hlp"));
    // A file dialog's help button names no file.
    EXPECT_THAT(HelpFileCandidates("", "/opt/z"),
                ElementsAre("/opt/z/zifran.hlp", "/opt/z/../share/zifran/zifran.hlp"));
}

TEST(ShowHelpTest, ContextsBecomeHelpEngineCommands)
{
    ScriptedDesktop desktop;
    for (int context : {-3, -2, -1, 0, 1, 99})
        ShowHelp(desktop, "/p/zifran.hlp", Topic{context});
    // Six contexts give five entries, so one of -3 and -2 opens no help. Positive contexts send
    // command 1 with their number, while 0 and -1 have commands of their own with the number 0.
    EXPECT_THAT(desktop.log,
                ElementsAre("showHelp 261 0", "showHelp 4 0", "showHelp 3 0", "showHelp 1 1", "showHelp 1 99"));
    EXPECT_EQ(desktop.helps.front().helpFile, "/p/zifran.hlp");
}

TEST(ShippedHelpFileTest, HasATopicForEveryContextTheProgramUses)
{
    const HelpLoadResult loaded = LoadHelpFile(std::string(ZIFRAN_BIN_DIR) + "/zifran.hlp");
    ASSERT_TRUE(loaded.file) << loaded.message;
    const HelpFile& f = *loaded.file;
    // Has to be extended when the program gains a help context; otherwise a missing topic would go
    // unnoticed here.
    for (int context : {-1, 0, 20, 21, 30, 31, 32, 33, 40, 50, 51, 60, 70, 80, 90, 91, 92, 99}) {
        const HelpTopic* t = f.find(context);
        ASSERT_NE(t, nullptr) << "context " << context;
        EXPECT_FALSE(t->body.empty()) << "context " << context;
        EXPECT_FALSE(t->keywords.empty()) << "context " << context;
    }
    EXPECT_TRUE(UnresolvedLinks(f).empty());
    // The index reaches every topic.
    std::vector<int> linked;
    for (const HelpLink& l : TopicLinks(*f.find(0)))
        linked.push_back(l.context);
    for (const HelpTopic& t : f.topics) {
        // The index need not link to itself.
        if (t.context == 0)
            continue;
        EXPECT_NE(std::find(linked.begin(), linked.end(), t.context), linked.end()) << t.context;
    }
}

} // namespace
} // namespace zifran
