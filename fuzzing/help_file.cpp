// The help file reader on hostile zifran.hlp files, as the viewer uses it:
// decode, parse, then render every topic, search keywords and resolve every
// help command.
#include "core/help_file.h"
#include "fuzzing/fuzz_support.h"
#include "platform/desktop.h"
#include "platform/text.h"

#include <set>

namespace {

using namespace zifran;
using fuzz::check;

// Every "<" of the HTML opens one of the viewer's own tags: topic text never
// becomes markup.
void checkMarkup(const std::string& html)
{
    // A link is missing here because its topic number varies; it is matched separately below.
    static const char* const tags[] = {"<h2>", "</h2>", "<p>", "</p>", "<ul>", "</ul>", "<li>", "</li>", "</a>"};
    for (std::size_t pos = html.find('<'); pos != std::string::npos; pos = html.find('<', pos + 1)) {
        bool known = false;
        for (const char* tag : tags)
            known = known || html.compare(pos, std::string_view(tag).size(), tag) == 0;
        const std::string_view link = "<a href=\"topic:";
        // Only digits and minus signs may stand between the prefix and the closing quote: in <a
        // href="topic:12"> the first other character is at 17, just where "> is found, while
        // topic:1x stops early at the x and fails.
        if (!known && html.compare(pos, link.size(), link) == 0) {
            const std::size_t close = html.find("\">", pos);
            known = close != std::string::npos && html.find_first_not_of("-0123456789", pos + link.size()) == close;
        }
        check(known, "topic text became markup: " + html.substr(pos, 40));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw = fuzz::bytes(data, size);
    // Bytes that are not valid UTF-8 are converted from CP1252, so they still reach the parser.
    const std::string content = text::isValidUtf8(raw) ? std::string(raw) : text::cp1252ToUtf8(raw);
    const HelpParseResult parsed = ParseHelpFile(content);
    if (!parsed.file) {
        // Refusing a file is a valid outcome, but it must come with a message and a line number
        // that is not negative.
        check(!parsed.error.empty() && parsed.errorLine >= 0, "a refused file without a reason");
        return 0;
    }
    const HelpFile& file = *parsed.file;
    check(file.find(0) != nullptr, "a file without its index was accepted");
    std::set<int> contexts;
    for (const HelpTopic& topic : file.topics) {
        check(contexts.insert(topic.context).second, "a help number twice");
        check(!topic.title.empty(), "a topic without a title");
        checkMarkup(TopicHtml(file, topic));
        // The result is dropped: the call only has to survive the input.
        TopicLinks(topic);
    }
    UnresolvedLinks(file);

    // Up to three raw bytes from the middle, which may cut a UTF-8 character: size 9 gives bytes 4
    // to 6.
    const std::string partial = size > 0 ? std::string(raw.substr(size / 2, 3)) : std::string();
    for (const std::string& key : {std::string(), partial}) {
        const std::vector<KeywordHit> hits = SearchKeywords(file, key);
        std::set<std::pair<std::string, int>> seen;
        // One keyword may lead to several topics, but spellings differing only in case count as
        // the same hit within a topic.
        for (const KeywordHit& hit : hits)
            check(seen.insert({text::foldCase(hit.keyword), hit.context}).second, "a keyword hit twice");
    }
    for (help::Command command : help::kCommands)
        for (long context : {0L, -1L, static_cast<long>(file.topics.back().context), 99999L})
            ResolveHelpCommand(file, "zifran.hlp", command, context);
    return 0;
}
