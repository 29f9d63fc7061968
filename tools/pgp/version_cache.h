#pragma once

#include <optional>
#include <string>

// What a program answered, kept in a small file beside its other state, so
// that it is asked once and not per command: its version line, say. The
// program file is known by its resolved path, device, inode, size and change
// times: a replaced or updated program is asked again.
namespace zifran::standin {

// One line naming the program file as it is now, its path as found first
// and a tab after it; nullopt when it cannot be seen.
std::optional<std::string> ProgramIdentity(const std::string& program);

// The line kept under `key` (one line, naming everything the answer depends on).
std::optional<std::string> CachedLine(const std::string& cacheFile, const std::string& key);
// Best effort: a cache that cannot be written only costs the next command a question.
void RememberLine(const std::string& cacheFile, const std::string& key, const std::string& line);

} // namespace zifran::standin
