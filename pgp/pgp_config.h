#pragma once

#include <functional>
#include <string>
#include <vector>

// PGP's own config.txt in the PGP directory, seen as plain lines: the three
// entries Zifran switches are queried and rewritten, every other line stays
// byte for byte.
namespace zifran {

// True when a line of PgpDir + "config.txt" that does not start with "#"
// holds key "=" value or key " = " value, compared in upper case. Callers pass
// key and value in upper case. A missing or unreadable file holds nothing.
bool PgpConfigHas(const std::string& pgpDir, const std::string& key, const std::string& value);

// Every line that begins with the key (in upper case) becomes key " = " value;
// with no such line, one is appended. LANGUAGE with an empty value removes
// the matching lines instead and appends nothing. A missing config.txt is
// created; a file that would not change is not written. The new file goes to
// "config.tmp" and is renamed over config.txt, both synced first, so
// config.txt is always either the old or the new file, with the old mode,
// also after a crash.
// Returns a German reason when the file could not be changed (it is then as
// it was, and no working file is left), empty on success.
std::string PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value);

// The rule of PgpConfigHas for one line.
bool PgpConfigLineHas(const std::string& line, const std::string& key, const std::string& value);
// The rewrite of PgpConfigSet over lines without their line ends.
std::vector<std::string> RewritePgpConfig(const std::vector<std::string>& lines, const std::string& key,
                                          const std::string& value);

namespace detail {
// PgpConfigSet with a call between writing config.tmp and renaming it, so
// tests can stop the writer there.
std::string PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value,
                         const std::function<void()>& beforeRename);
} // namespace detail

} // namespace zifran
