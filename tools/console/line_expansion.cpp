/*
 * Expands %0 to %9 in a batch line while keeping the line's own characters apart from those a
 * parameter brought in. substituteParameters() records the origin of each byte in flags parallel
 * to the text, and the Expanded methods consult them. readProgramLine() instead splits the raw
 * line into words in one pass and uses substituteParameters() only for a redirect target. Either
 * way a blank, quote or ">" inside a parameter's value is never taken as syntax.
 */
#include "tools/console/line_expansion.h"

#include "platform/words.h"

#include <algorithm>

namespace zifran::console {

size_t Expanded::findLine(std::string_view chars, size_t from) const
{
    for (size_t i = from; i < text.size(); ++i)
        if (!fromParameter[i] && chars.find(text[i]) != std::string_view::npos)
            return i;
    return std::string::npos;
}

Expanded Expanded::part(size_t from, size_t count) const
{
    // Also covers npos from findLine(), so a command without arguments yields an empty rest.
    if (from >= text.size())
        return {};
    // npos is handled apart because from + count would wrap around.
    const size_t end = count == std::string::npos ? text.size() : std::min(text.size(), from + count);
    return {text.substr(from, end - from), std::vector<bool>(fromParameter.begin() + static_cast<long>(from),
                                                             fromParameter.begin() + static_cast<long>(end))};
}

std::string Expanded::shown() const
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        // A run ends where the origin changes, so the values of "%1%2" are quoted together as one.
        while (end < text.size() && fromParameter[end] == fromParameter[i])
            ++end;
        const std::string run = text.substr(i, end - i);
        out += fromParameter[i] ? quoteIfBlank(run) : run;
        i = end;
    }
    return out;
}

std::string Expanded::name() const
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isLine(begin, ' '))
        ++begin;
    while (end > begin && isLine(end - 1, ' '))
        --end;
    std::string out;
    for (size_t i = begin; i < end; ++i)
        if (!isLine(i, '"'))
            out += text[i];
    return out;
}

Expanded substituteParameters(const std::string& line, const std::vector<std::string>& parameters)
{
    Expanded out;
    auto append = [&](std::string_view bytes, bool fromParameter) {
        out.text += bytes;
        out.fromParameter.insert(out.fromParameter.end(), bytes.size(), fromParameter);
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (line[i] == '%' && next >= '0' && next <= '9') {
            const size_t k = static_cast<size_t>(next - '0');
            // A number beyond the list expands to nothing. Values are not scanned again, so a "%1"
            // inside one stays literal.
            if (k < parameters.size())
                append(parameters[k], true);
            ++i;
        } else if (line[i] == '%' && next == '%') {
            append("%", false);
            ++i;
        } else {
            append(std::string_view(&line[i], 1), false);
        }
    }
    return out;
}

ProgramLine readProgramLine(const std::string& line, const std::vector<std::string>& parameters)
{
    ProgramLine result;
    std::string word;
    std::string gap;
    bool inWord = false;
    bool quoted = false;
    bool hasParameter = false;
    bool ownSoFar = true;
    const auto endWord = [&] {
        if (!inWord)
            return;
        // gaps[i] lies between words[i] and words[i + 1], so there is one gap fewer than words.
        if (!result.words.empty())
            result.gaps.push_back(gap);
        result.words.push_back(std::move(word));
        // Once a word holds a parameter, no later word counts: "prog %1 x" gives ownWords = 1.
        ownSoFar = ownSoFar && !hasParameter;
        if (ownSoFar)
            result.ownWords = result.words.size();
        word.clear();
        gap.clear();
        inWord = false;
        hasParameter = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (c == '%' && next >= '0' && next <= '9') {
            const size_t k = static_cast<size_t>(next - '0');
            // An empty parameter starts no word, so a bare %2 leaves no argument, while "%2" in
            // quotes leaves an empty one.
            if (k < parameters.size() && !parameters[k].empty()) {
                word += parameters[k];
                inWord = true;
                hasParameter = true;
            }
            ++i;
        } else if (c == '%' && next == '%') {
            word += '%';
            inWord = true;
            ++i;
        } else if (c == '"') {
            // Inside quotes a doubled quote stands for one: "a""b" becomes a"b.
            if (quoted && next == '"') {
                word += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inWord = true;
        } else if (c == ' ' && !quoted) {
            endWord();
            if (!result.words.empty())
                gap += ' ';
        } else if (c == '>' && !quoted) {
            endWord();
            result.redirected = true;
            result.append = next == '>';
            // Everything after the ">" is the file name, blanks and any further ">" included.
            result.target = substituteParameters(line.substr(i + (result.append ? 2 : 1)), parameters).name();
            return result;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Ends the last word, even when its closing quote is absent.
    endWord();
    return result;
}

} // namespace zifran::console
