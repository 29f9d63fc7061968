#include "platform/words.h"

namespace zifran {

namespace {

std::vector<std::string> split(const std::string& line, const std::vector<bool>* verbatim)
{
    auto special = [&](size_t i, char c) {
        return line[i] == c && !(verbatim && i < verbatim->size() && (*verbatim)[i]);
    };
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (special(i, '"')) {
            if (quoted && i + 1 < line.size() && special(i + 1, '"')) {
                cur += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inWord = true;
        } else if (special(i, ' ') && !quoted) {
            if (inWord)
                words.push_back(std::move(cur));
            cur.clear();
            inWord = false;
        } else {
            cur += line[i];
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(cur));
    return words;
}

} // namespace

std::vector<std::string> splitWords(const std::string& commandLine)
{
    return split(commandLine, nullptr);
}

std::vector<std::string> splitWords(const std::string& commandLine, const std::vector<bool>& verbatim)
{
    return split(commandLine, &verbatim);
}

std::string quoteIfBlank(const std::string& word)
{
    if (word.find_first_of(" \"") == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (char c : word) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string associationProgram(const std::string& association)
{
    const size_t caret = association.find('^');
    if (caret != std::string::npos)
        return association.substr(0, caret);
    if (association.empty() || association.back() == ' ')
        return association;
    return association + " ";
}

} // namespace zifran
