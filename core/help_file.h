#pragma once

#include "platform/desktop.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The help file zifran.hlp: German topics keyed by context number. Its format
// is described at the top of app/help/zifran.hlp.
namespace zifran {

struct HelpTopic {
    int context = 0; // -1 help on help, 0 the index
    std::string title;
    std::vector<std::string> keywords;
    std::vector<std::string> body; // lines as written, trailing blank lines removed
    int line = 0;                  // line of its "@thema"
};

struct HelpFile {
    std::vector<HelpTopic> topics; // in file order
    const HelpTopic* find(int context) const;
};

inline constexpr const char* HelpFileMagic = "ZIFRAN-HILFE 1";

struct HelpParseResult {
    std::optional<HelpFile> file;
    int errorLine = 0;
    std::string error; // German, without the file name
};

HelpParseResult ParseHelpFile(std::string_view text);

struct HelpLoadResult {
    std::optional<HelpFile> file;
    std::string message; // German, names the file; empty on success
};

// Missing, unreadable, empty and damaged files each get their own message.
// Bytes that are not UTF-8 are read as Windows-1252.
HelpLoadResult LoadHelpFile(const std::string& path);

// Where to look for the help file: the given path, else beside the executable
// or in its installed data directory. An empty path asks for the default.
std::vector<std::string> HelpFileCandidates(const std::string& helpFile, const std::string& executableDir);

struct HelpLink {
    int context = 0;
    std::string text; // empty: the target's title
};
std::vector<HelpLink> TopicLinks(const HelpTopic& topic);

// (topic, target) for every link whose target topic does not exist.
std::vector<std::pair<int, int>> UnresolvedLinks(const HelpFile& file);

struct HelpRequest {
    enum class Kind { Topic, Search, Message };
    Kind kind = Kind::Message;
    int context = 0;
    std::string message;
};

// What a help engine command asks for: a topic, the keyword search, or a
// German message when the file cannot answer it.
// A number that is no command (one cast from outside) gets a message too.
HelpRequest ResolveHelpCommand(const HelpFile& file, const std::string& path, help::Command command, long data);

struct KeywordHit {
    std::string keyword;
    int context = 0;
    std::string title;
    bool operator==(const KeywordHit&) const = default;
};

// Keywords that begin with the partial key, without regard to case, sorted;
// one hit per keyword and topic. The empty key lists every keyword.
std::vector<KeywordHit> SearchKeywords(const HelpFile& file, std::string_view partialKey);

// The topic as HTML for the viewer; links become "topic:N" anchors.
std::string TopicHtml(const HelpFile& file, const HelpTopic& topic);

} // namespace zifran
