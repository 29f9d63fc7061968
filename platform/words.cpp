/*
 * Cuts a command line into words in one pass with two flags, quotes a word so that this pass
 * restores it, and takes the command text out of an association.
 */
#include "platform/words.h"

namespace zifran {

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            // Looks one character ahead, and only inside quotes: "a""b" becomes the one word a"b.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            // Set by the quote itself, so that a bare pair of quotes counts as an empty word.
            inWord = true;
        } else if (line[i] == ' ' && !quoted) {
            if (inWord)
                words.push_back(std::move(cur));
            cur.clear();
            inWord = false;
        } else {
            cur += line[i];
            inWord = true;
        }
    }
    // The last word has no blank behind it; a quote left open ends here too.
    if (inWord)
        words.push_back(std::move(cur));
    return words;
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
