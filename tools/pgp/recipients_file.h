#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zifran::standin {

// The recipients of a -@ file: one per line, trailing blanks and CR removed,
// blank lines and lines starting with "#" skipped.
std::vector<std::string> ParseRecipientsFile(std::string_view content);

} // namespace zifran::standin
