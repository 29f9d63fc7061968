#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zifran {

// One value to store, with its section and key.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const IniEntry&) const = default;
};

// A private profile (INI) file with the semantics of the old profile API:
// section and key names match without regard to case, the first of duplicate
// sections or keys wins, damaged lines are ignored (and kept on rewrite), and
// every write goes to disk at once through an atomic rewrite with CR LF.
// Values are returned as the bytes in the file; names that are not UTF-8 are
// matched as Windows-1252. A UTF-16 file (with BOM) is read and rewritten as UTF-8.
class IniStore {
public:
    explicit IniStore(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // nullopt when the file, section or key is absent.
    std::optional<std::string> read(const std::string& section, const std::string& key) const;
    // False when the file could not be written, or a name or value holds a
    // line end; the old file is then unchanged.
    bool write(const std::string& section, const std::string& key, const std::string& value) const;
    // Several values in one read and one atomic rewrite, in their order (a key
    // given twice keeps the later value). False as for one value; the old file
    // is then unchanged and none of them is stored.
    bool write(const std::vector<IniEntry>& entries) const;

private:
    std::string m_path;
};

// Lines of an INI file without their line ends, UTF-16 decoded, for the reader and the writer.
std::vector<std::string> decodeIniLines(const std::string& content);
// The value with the profile API's rule for integers: optional minus sign and
// leading decimal digits, cut to 16 bits; anything else reads as 0.
int leadingInt16(const std::string& value);

} // namespace zifran
