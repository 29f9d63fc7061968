/*
 * Cuts the content into lines through views and copies the kept ones into strings, so the result
 * outlives the buffer passed in.
 */
#include "tools/pgp/recipients_file.h"

namespace zifran::standin {

std::vector<std::string> ParseRecipientsFile(std::string_view content)
{
    std::vector<std::string> recipients;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without a newline still counts; the emptied view then ends the loop.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        const std::size_t last = line.find_last_not_of(" \t\r");
        line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
        if (!line.empty() && line.front() != '#')
            recipients.emplace_back(line);
    }
    return recipients;
}

} // namespace zifran::standin
