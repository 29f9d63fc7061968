#pragma once

#include <string>
#include <vector>

namespace zifran {

// Words of a command line: separated by blanks; a word in double quotes may
// hold blanks, and the quotes are removed.
std::vector<std::string> splitWords(const std::string& commandLine);

// A path in a composed argument string: in double quotes only when it holds a blank.
std::string quoteIfBlank(const std::string& word);

} // namespace zifran
