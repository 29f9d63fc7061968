#include "platform/words.h"

namespace zifran {

std::vector<std::string> splitWords(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(cur);
    return words;
}

std::string quoteIfBlank(const std::string& word)
{
    if (word.find(' ') == std::string::npos)
        return word;
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
        return word;
    return "\"" + word + "\"";
}

} // namespace zifran
