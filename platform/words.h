#pragma once

#include <string>
#include <vector>

namespace zifran {

// Words of a command line: separated by blanks; a word in double quotes may
// hold blanks, and the quotes are removed. Inside double quotes, two double
// quotes in a row stand for one that is part of the word.
std::vector<std::string> splitWords(const std::string& commandLine);

// A path in a composed argument string. A path with a blank or a double quote
// goes in double quotes, its own double quotes doubled, so that splitWords
// gives it back as one word; any other path is returned unchanged.
std::string quoteIfBlank(const std::string& word);

// The command text before the file name in an association of the old table
// ("notepad.exe ^.txt"): up to its first "^". An association without "^" is
// taken whole, followed by a blank.
std::string associationProgram(const std::string& association);

} // namespace zifran
