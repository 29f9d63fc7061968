#pragma once

#include <optional>
#include <string>

// The version line of a program, kept in a small file beside its other
// state, so that it is asked once per program file and not per command.
// The program file is known by its resolved path, device, inode, size and
// change times: a replaced or updated program is asked again.
namespace zifran::standin {

std::optional<std::string> CachedVersionLine(const std::string& cacheFile, const std::string& program);
// Best effort: a cache that cannot be written only costs the next command a question.
void RememberVersionLine(const std::string& cacheFile, const std::string& program, const std::string& line);

} // namespace zifran::standin
