/*
 * Reads the help file into topics and answers what the help viewer asks of them. LoadHelpFile gets
 * the bytes, settles their encoding and hands the text to ParseHelpFile, which gives up at the
 * first error. A file that parses therefore has a topic 0, no context number twice and only
 * well-formed links. The functions after it build on that: scanLinks checks each body line during
 * parsing, and TopicLinks and TopicHtml run it again on the same lines without looking at its
 * error text.
 */
#include "core/help_file.h"

#include "core/program_files.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>

namespace zifran {

namespace {

// Accepts a number only if it fills the whole string: "-1" and "30" pass, while "30x", "+5", an
// empty string and a value too large for int give nullopt.
std::optional<int> parseContext(std::string_view s)
{
    int value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end || s.empty())
        return std::nullopt;
    return value;
}

std::string notHelpFile()
{
    return "keine Zifran-Hilfedatei, die erste Zeile muss \"" + std::string(HelpFileMagic) + "\" lauten";
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Calls `link` for every [[N]] or [[N|text]] and `plain` for the text between;
// returns an error text for a malformed link.
template <typename Plain, typename Link>
std::string scanLinks(std::string_view line, Plain plain, Link link)
{
    // Callbacks run as the scan goes, so those for earlier parts of the line have already happened
    // when a later link turns out malformed. `plain` may get an empty piece, as when a link opens
    // the line.
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t open = line.find("[[", pos);
        if (open == std::string_view::npos) {
            plain(line.substr(pos));
            break;
        }
        plain(line.substr(pos, open - pos));
        const size_t close = line.find("]]", open + 2);
        if (close == std::string_view::npos)
            return "Verweis ohne schließendes \"]]\"";
        // For "see [[30|Decrypt]]" open is 4 and close is 16, so inner is the 10 characters
        // "30|Decrypt", and the scan goes on at 18.
        std::string_view inner = line.substr(open + 2, close - open - 2);
        std::string_view target = inner;
        std::string_view label;
        // Without a bar the label stays empty, which tells TopicHtml to show the title of the
        // target.
        if (const size_t bar = inner.find('|'); bar != std::string_view::npos) {
            target = inner.substr(0, bar);
            label = inner.substr(bar + 1);
        }
        const std::optional<int> context = parseContext(text::trim(target));
        if (!context || *context < -1)
            return "Verweis auf \"" + std::string(target) + "\" ist keine Hilfenummer";
        link(HelpLink{*context, text::trim(label)});
        pos = close + 2;
    }
    return {};
}

// Works byte by byte; UTF-8 sequences pass through whole, since their bytes never equal an ASCII
// character.
std::string escapeHtml(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// The pointer leads into the topics vector and is valid only until topics are added or removed.
const HelpTopic* HelpFile::find(int context) const
{
    for (const HelpTopic& t : topics)
        if (t.context == context)
            return &t;
    return nullptr;
}

// One pass over the lines, where the order of the tests matters: comments first, then the magic
// line, then directives, and last the body text of the newest topic.
HelpParseResult ParseHelpFile(std::string_view text)
{
    // A byte order mark left in place would become part of the first line and keep it from
    // matching the magic text.
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    HelpParseResult result;
    // Leaves result.file empty, which is how LoadHelpFile recognizes a failure.
    auto fail = [&result](int line, std::string error) {
        result.errorLine = line;
        result.error = std::move(error);
        return result;
    };

    const std::vector<std::string> lines = text::splitLines(text);
    HelpFile file;
    bool magicSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i) + 1;
        const std::string& line = lines[i];
        // Tested on the untrimmed line, so comments may stand before the magic line or inside a
        // topic, and a '#' after leading blanks is ordinary text.
        if (startsWith(line, "#"))
            continue;
        if (!magicSeen) {
            if (text::trim(line).empty())
                continue;
            if (text::trim(line) != HelpFileMagic)
                return fail(lineNo, notHelpFile());
            magicSeen = true;
            continue;
        }
        if (startsWith(line, "@thema")) {
            const std::string rest = text::trim(std::string_view(line).substr(6));
            // Refuses a longer word that merely begins with the directive, such as "@themas 5".
            if (line.size() > 6 && line[6] != ' ' && line[6] != '\t')
                return fail(lineNo, "unbekannte Anweisung \"" + line + "\"");
            // "@thema 30 Text" leaves "30 Text" in rest: blank is 2, the context 30 and the title
            // "Text". With no blank the whole rest is the number and the title is empty, which is
            // an error below.
            const size_t blank = rest.find_first_of(" \t");
            const std::optional<int> context = parseContext(rest.substr(0, blank));
            if (!context || *context < -1)
                return fail(lineNo, "\"@thema\" ohne gültige Hilfenummer");
            const std::string title = blank == std::string::npos ? std::string() : text::trim(rest.substr(blank));
            if (title.empty())
                return fail(lineNo, "Thema " + std::to_string(*context) + " ohne Titel");
            if (file.find(*context))
                return fail(lineNo, "Hilfenummer " + std::to_string(*context) + " kommt zweimal vor");
            file.topics.push_back(HelpTopic{*context, title, {}, {}, lineNo});
            continue;
        }
        if (startsWith(line, "@stichwörter")) {
            if (file.topics.empty())
                return fail(lineNo, "Stichwörter vor dem ersten Thema");
            // The length comes from the directive itself because it counts bytes, and the umlaut
            // takes more than one in UTF-8.
            const std::string rest = std::string(line).substr(std::string("@stichwörter").size());
            size_t start = 0;
            // For "a; b" the pieces are "a" and "b"; start then becomes 5, past the size of 4, and
            // ends the loop. The <= also admits the empty piece after a final ';', which is
            // dropped like other empty ones.
            while (start <= rest.size()) {
                size_t end = rest.find(';', start);
                if (end == std::string::npos)
                    end = rest.size();
                const std::string keyword = text::trim(std::string_view(rest).substr(start, end - start));
                if (!keyword.empty())
                    file.topics.back().keywords.push_back(keyword);
                start = end + 1;
            }
            continue;
        }
        if (startsWith(line, "@"))
            return fail(lineNo, "unbekannte Anweisung \"" + line + "\"");
        if (file.topics.empty()) {
            if (text::trim(line).empty())
                continue;
            return fail(lineNo, "Text vor dem ersten Thema");
        }
        // The callbacks do nothing: this scan only looks for malformed links while the line number
        // is still at hand. Whether the target exists is not checked here, as its topic may come
        // later in the file; UnresolvedLinks reports that.
        const std::string error = scanLinks(
            line, [](std::string_view) {}, [](const HelpLink&) {});
        if (!error.empty())
            return fail(lineNo, error);
        file.topics.back().body.push_back(line);
    }
    // Reached without the magic line when the text holds nothing but comments and blank lines.
    if (!magicSeen)
        return fail(static_cast<int>(lines.size()), notHelpFile());
    // ResolveHelpCommand relies on topic 0: its index command has no message for a missing one.
    if (!file.find(0))
        return fail(static_cast<int>(lines.size()), "das Inhaltsverzeichnis (Thema 0) fehlt");
    // Blank lines before the next "@thema" are only spacing; those inside the body stay, because
    // TopicHtml ends paragraphs and lists at them.
    for (HelpTopic& t : file.topics)
        while (!t.body.empty() && text::trim(t.body.back()).empty())
            t.body.pop_back();
    result.file = std::move(file);
    return result;
}

HelpLoadResult LoadHelpFile(const std::string& path)
{
    HelpLoadResult result;
    if (!fs::isRegularFile(path)) {
        result.message = "Die Hilfedatei " + path + " wurde nicht gefunden.";
        return result;
    }
    std::optional<std::string> bytes = fs::readFile(path);
    if (!bytes) {
        result.message = "Die Hilfedatei " + path + " kann nicht gelesen werden.";
        return result;
    }
    // Caught before parsing, which would otherwise complain about the missing magic line instead.
    if (bytes->find_first_not_of(" \t\r\n") == std::string::npos) {
        result.message = "Die Hilfedatei " + path + " ist leer.";
        return result;
    }
    // Decided for the file as a whole: a single invalid UTF-8 sequence makes all of it
    // Windows-1252.
    const std::string content = text::isValidUtf8(*bytes) ? *bytes : text::cp1252ToUtf8(*bytes);
    HelpParseResult parsed = ParseHelpFile(content);
    if (!parsed.file) {
        result.message = "Die Hilfedatei " + path + " ist beschädigt (Zeile " + std::to_string(parsed.errorLine) +
                         ": " + parsed.error + ").";
        return result;
    }
    result.file = std::move(parsed.file);
    return result;
}

std::vector<std::string> HelpFileCandidates(const std::string& helpFile, const std::string& executableDir)
{
    std::string dir = executableDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    std::vector<std::string> candidates;
    if (!helpFile.empty())
        candidates.push_back(helpFile);
    // An empty directory adds no defaults, since they would turn into paths from the root or the
    // current directory. A default spelled exactly like helpFile is not listed twice.
    for (const std::string& c : {dir + file::Help, dir + "../share/zifran/" + file::Help})
        if (!dir.empty() && c != helpFile)
            candidates.push_back(c);
    return candidates;
}

std::vector<HelpLink> TopicLinks(const HelpTopic& topic)
{
    std::vector<HelpLink> links;
    for (const std::string& line : topic.body)
        scanLinks(
            line, [](std::string_view) {}, [&links](const HelpLink& l) { links.push_back(l); });
    return links;
}

// Pairs come in file order, and a topic that links twice to the same missing target is listed
// twice.
std::vector<std::pair<int, int>> UnresolvedLinks(const HelpFile& file)
{
    std::vector<std::pair<int, int>> missing;
    for (const HelpTopic& t : file.topics)
        for (const HelpLink& l : TopicLinks(t))
            if (!file.find(l.context))
                missing.emplace_back(t.context, l.context);
    return missing;
}

HelpRequest ResolveHelpCommand(const HelpFile& file, const std::string& path, help::Command command, long data)
{
    HelpRequest request;
    // The request starts out as kind Message, so a missing topic needs only its text filled in.
    auto topic = [&](long context, const std::string& missing) {
        if (file.find(static_cast<int>(context))) {
            request.kind = HelpRequest::Kind::Topic;
            request.context = static_cast<int>(context);
        } else {
            request.message = missing;
        }
        return request;
    };
    switch (command) {
    case help::Context:
        return topic(data,
                     "Zur Hilfenummer " + std::to_string(data) + " gibt es in der Hilfedatei " + path + " kein Thema.");
    case help::Index: return topic(0, {});
    case help::HelpOnHelp: return topic(-1, "Die Hilfedatei " + path + " enthält keine Hilfe zur Hilfe.");
    case help::PartialKey: request.kind = HelpRequest::Kind::Search; return request;
    default: request.message = "Unbekannter Hilfebefehl " + std::to_string(value(command)) + "."; return request;
    }
}

std::vector<KeywordHit> SearchKeywords(const HelpFile& file, std::string_view partialKey)
{
    const std::string key = text::foldCase(text::trim(partialKey));
    std::vector<KeywordHit> hits;
    for (const HelpTopic& t : file.topics)
        for (const std::string& k : t.keywords)
            if (startsWith(text::foldCase(k), key))
                hits.push_back({k, t.context, t.title});
    // Ties in folded keyword and title keep the order of the file.
    std::stable_sort(hits.begin(), hits.end(), [](const KeywordHit& a, const KeywordHit& b) {
        const std::string fa = text::foldCase(a.keyword);
        const std::string fb = text::foldCase(b.keyword);
        return fa != fb ? fa < fb : a.title < b.title;
    });
    // unique() compares neighbours only, so it has to follow the sort. If one topic lists "Key"
    // and then "key" and nothing else matches, the single hit left is "Key".
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const KeywordHit& a, const KeywordHit& b) {
                               return a.context == b.context && text::foldCase(a.keyword) == text::foldCase(b.keyword);
                           }),
               hits.end());
    return hits;
}

std::string TopicHtml(const HelpFile& file, const HelpTopic& topic)
{
    std::string html = "<h2>" + escapeHtml(topic.title) + "</h2>\n";
    bool inParagraph = false;
    bool inList = false;
    // At most one of the two flags is set: a list item closes an open paragraph first, and plain
    // text inside a list continues the item.
    auto close = [&] {
        if (inParagraph)
            html += "</p>\n";
        if (inList)
            html += "</li></ul>\n";
        inParagraph = inList = false;
    };
    auto inline_ = [&](std::string_view line) {
        scanLinks(
            line, [&](std::string_view s) { html += escapeHtml(s); },
            [&](const HelpLink& l) {
                const HelpTopic* target = file.find(l.context);
                const std::string label =
                    !l.text.empty() ? l.text : (target ? target->title : "Thema " + std::to_string(l.context));
                // A link to a missing topic is shown as plain text without an anchor, so "[[77]]"
                // reads "Thema 77".
                if (target)
                    html += "<a href=\"topic:" + std::to_string(l.context) + "\">" + escapeHtml(label) + "</a>";
                else
                    html += escapeHtml(label);
            });
    };
    for (const std::string& line : topic.body) {
        const std::string trimmed = text::trim(line);
        if (trimmed.empty()) {
            close();
        } else if (startsWith(trimmed, "- ")) {
            if (inParagraph)
                close();
            // The lines "- a", "b", "- c" give one list with the items "a b" and "c"; each new
            // item ends the one before, and close() ends the last.
            html += inList ? "</li>\n<li>" : "<ul>\n<li>";
            inList = true;
            inline_(std::string_view(trimmed).substr(2));
        } else {
            if (!inParagraph && !inList) {
                html += "<p>";
                inParagraph = true;
            } else {
                // Stands in for the line break, so that words of joined lines do not run together.
                html += ' ';
            }
            inline_(trimmed);
        }
    }
    // Trailing blank lines were removed in parsing, so the last paragraph or list is still open
    // here.
    close();
    return html;
}

} // namespace zifran
