// The settings file reader and writer on hostile zifran.ini files: after a
// write the value reads back, every other entry reads as before, and every
// other line of the file stays.
#include "core/ini_store.h"
#include "fuzzing/fuzz_support.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

using namespace zifran;
using fuzz::check;

std::string g_path;

struct Entry {
    std::string section;
    std::string key;
};

bool sameEntry(const Entry& a, const Entry& b)
{
    return text::foldCase(a.section) == text::foldCase(b.section) && text::foldCase(a.key) == text::foldCase(b.key);
}

// The names the file itself uses, and the program's own.
std::vector<Entry> namesIn(const std::vector<std::string>& lines)
{
    std::vector<Entry> entries{{"Zifran", "Tips"}, {"PGP", "Verzeichnis"}};
    std::optional<std::string> section;
    for (const std::string& line : lines) {
        const std::string t = text::trimBlanks(line);
        if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
            section = text::trimBlanks(t.substr(1, t.find(']') - 1));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!section || eq == std::string::npos)
            continue;
        // A key that starts with "[" is none the program has; its line may
        // read as a section once the value holds a "]".
        const std::string key = text::trimBlanks(line.substr(0, eq));
        if (!key.empty() && key.front() != ';' && key.front() != '[')
            entries.push_back({*section, key});
        if (entries.size() >= 12)
            break;
    }
    return entries;
}

std::vector<std::string> fileLines()
{
    const std::optional<std::string> content = fs::readFile(g_path);
    check(content.has_value(), "the rewritten file cannot be read");
    return decodeIniLines(*content);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Memory-backed where there is one: every write ends in fsync.
    static std::string dir;
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string candidate = std::string(base) + "/zifran-fuzz-ini-XXXXXX";
        if (::mkdtemp(candidate.data())) {
            dir = candidate;
            break;
        }
    }
    if (dir.empty())
        std::abort();
    g_path = dir + "/zifran.ini";
    std::atexit([] {
        ::unlink(g_path.c_str());
        ::rmdir(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(fuzz::bytes(data, size));
    if (!fs::writeFileAtomically(g_path, content).empty())
        std::abort();
    const IniStore store(g_path);
    const std::vector<std::string> before = decodeIniLines(content);
    const std::vector<Entry> entries = namesIn(before);

    std::vector<std::optional<std::string>> values;
    for (const Entry& e : entries) {
        values.push_back(store.read(e.section, e.key));
        if (values.back())
            leadingInt16(*values.back());
    }

    // Write one entry, chosen and valued by the input; a value is a line of
    // UTF-8 text, as the program writes them.
    const std::size_t pick = size == 0 ? 0 : data[0] % entries.size();
    const Entry& target = entries[pick];
    std::string value = "C:\\MAIL\\PGP\\";
    if (size > 1 && data[1] % 2) {
        value = before.empty() ? std::string() : before.back().substr(0, 60);
        if (!text::isValidUtf8(value) || value.find('\r') != std::string::npos)
            value = "-1";
    }
    // A line end inside a name or value would inject lines: refused, nothing written.
    if ((target.section + target.key + value).find_first_of("\r\n") != std::string::npos) {
        const std::optional<std::string> unchanged = fs::readFile(g_path);
        check(!store.write(target.section, target.key, value), "a line end was written into the file");
        check(fs::readFile(g_path) == unchanged, "a refused write changed the file");
        return 0;
    }
    check(store.write(target.section, target.key, value), "write failed");
    check(store.read(target.section, target.key) == text::trimBlanks(value),
          "[" + target.section + "] " + target.key + " does not read back what was written");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!sameEntry(entries[i], target))
            check(store.read(entries[i].section, entries[i].key) == values[i],
                  "[" + entries[i].section + "] " + entries[i].key + " changed by writing another entry");

    // One line replaced, or one or two lines added; all others kept in order.
    const std::vector<std::string> after = fileLines();
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    check(before.size() - prefix - suffix <= 1 && after.size() - prefix - suffix <= 2 &&
              after.size() >= before.size() && after.size() - before.size() <= 2,
          "the rewrite changed other lines");
    return 0;
}
