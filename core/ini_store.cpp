#include "core/ini_store.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <cstdint>

namespace zifran {

namespace {

// The section name of a "[name]" line, or nullopt.
std::optional<std::string> sectionName(const std::string& line)
{
    const std::string t = text::trimBlanks(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return text::trimBlanks(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nullopt.
std::optional<std::string> keyName(const std::string& line)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    std::string key = text::trimBlanks(line.substr(0, eq));
    if (key.empty() || key.front() == ';')
        return std::nullopt;
    return key;
}

struct Location {
    long sectionLine = -1; // index of the header line
    long lastLine = -1;    // last key line of the section (or its header)
    long keyLine = -1;
};

// Names in a Windows-1252 file match their UTF-8 spelling; values are never converted.
std::string nameForMatch(const std::string& name)
{
    return text::foldCase(text::isValidUtf8(name) ? name : text::cp1252ToUtf8(name));
}

Location locate(const std::vector<std::string>& lines, const std::string& section, const std::string& key)
{
    const std::string wantSection = nameForMatch(section);
    const std::string wantKey = nameForMatch(key);
    Location loc;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i])) {
            if (inside)
                break; // only the first section of that name counts
            if (nameForMatch(*name) == wantSection) {
                inside = true;
                loc.sectionLine = loc.lastLine = static_cast<long>(i);
            }
            continue;
        }
        if (!inside)
            continue;
        if (auto k = keyName(lines[i])) {
            loc.lastLine = static_cast<long>(i);
            if (loc.keyLine < 0 && nameForMatch(*k) == wantKey)
                loc.keyLine = static_cast<long>(i);
        }
    }
    return loc;
}

} // namespace

namespace {

// Some editors save INI files as UTF-16 with a byte order mark; such a file
// is read as UTF-8 text and rewritten as UTF-8. Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::string& bytes, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                text::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        text::appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

} // namespace

std::vector<std::string> decodeIniLines(const std::string& raw)
{
    std::string content;
    if (raw.compare(0, 2, "\xFF\xFE") == 0)
        content = utf16ToUtf8(raw, false);
    else if (raw.compare(0, 2, "\xFE\xFF") == 0)
        content = utf16ToUtf8(raw, true);
    else
        content = raw;
    // Every leading byte order mark goes, whatever its kind: the rewrite
    // writes none, and a mark left on the first line would become the file's
    // first bytes and change how the next read takes the file.
    for (;;) {
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            content.erase(0, 3);
        else if (content.compare(0, 2, "\xFF\xFE") == 0 || content.compare(0, 2, "\xFE\xFF") == 0)
            content.erase(0, 2);
        else
            break;
    }
    return text::splitLines(content);
}

int leadingInt16(const std::string& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && value[i] == '-') {
        negative = true;
        ++i;
    }
    std::uint32_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(value[i] - '0');
    if (negative)
        n = 0u - n;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xFFFFu));
}

std::optional<std::string> IniStore::read(const std::string& section, const std::string& key) const
{
    auto content = fs::readFile(m_path);
    if (!content)
        return std::nullopt;
    const std::vector<std::string> lines = decodeIniLines(*content);
    const Location loc = locate(lines, section, key);
    if (loc.keyLine < 0)
        return std::nullopt;
    const std::string& line = lines[static_cast<size_t>(loc.keyLine)];
    return text::trimBlanks(line.substr(line.find('=') + 1));
}

bool IniStore::write(const std::string& section, const std::string& key, const std::string& value) const
{
    return write(std::vector<IniEntry>{{section, key, value}});
}

bool IniStore::write(const std::vector<IniEntry>& entries) const
{
    // A line end inside a name or value would cut it and inject lines or sections.
    for (const IniEntry& e : entries)
        for (const std::string* part : {&e.section, &e.key, &e.value})
            if (part->find_first_of("\r\n") != std::string::npos)
                return false;
    std::vector<std::string> lines;
    if (auto content = fs::readFile(m_path))
        lines = decodeIniLines(*content);
    else if (fs::exists(m_path))
        return false; // there, but unreadable: never replace what we cannot read
    for (const IniEntry& e : entries) {
        const Location loc = locate(lines, e.section, e.key);
        const std::string entry = e.key + "=" + e.value;
        if (loc.keyLine >= 0) {
            lines[static_cast<size_t>(loc.keyLine)] = entry;
        } else if (loc.sectionLine >= 0) {
            lines.insert(lines.begin() + loc.lastLine + 1, entry);
        } else {
            lines.push_back("[" + e.section + "]");
            lines.push_back(entry);
        }
    }
    return fs::writeLines(m_path, lines).empty();
}

} // namespace zifran
