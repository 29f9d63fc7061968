#pragma once

#include "platform/desktop.h"

#include <optional>
#include <string>

namespace zifran {

// Opens a file the way the desktop would: program files start, any other file
// opens with the program associated with its extension. Messages and
// questions go to the user; the call never waits for the program.
void StartFile(Desktop& desktop, const std::string& path);

// Opens a file in the text editor (the program associated with ".txt"); an
// empty path opens the editor without a file.
void ViewFile(Desktop& desktop, const std::string& path);

// The text after the first "." of the path's last component; nothing when that
// component has no dot. The leading dots of a hidden file's name do not count.
std::optional<std::string> LaunchExtension(const std::string& path);

// A directory search for ordinary files: true when the text names one, or when
// its last component holds "*" or "?" and matches one. Directories never match.
bool FileMatches(const std::string& pathOrPattern);

} // namespace zifran
