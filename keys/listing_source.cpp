/*
 * Turns the states of a key ring and a PGP program into a text record and back, so that a stored
 * record can be compared with the states found later. CurrentFileState takes one snapshot through
 * stat, and FormatListingSource writes a header and two file blocks, the ring's first.
 * ParseListingSource reads them in that order, each helper cutting what it took off the front of
 * the same view, and rejects a record with bytes left over.
 */
#include "keys/listing_source.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <charconv>
#include <sys/stat.h>

namespace zifran {

namespace {

// Compared whole when a record is read, so changing this text makes every record written before it
// unreadable.
constexpr std::string_view kHeader = "Zifran-Schluesselliste 2";

bool takeLine(std::string_view& rest, std::string_view& line)
{
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return true;
}

// The number must fill its line: "12x", " 5", an empty line or a value too large for Number fails.
template <typename Number>
bool takeNumber(std::string_view& rest, Number& value)
{
    std::string_view line;
    if (!takeLine(rest, line) || line.empty())
        return false;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    return error == std::errc() && end == line.data() + line.size();
}

std::int64_t nanoseconds(const timespec& t)
{
    // Widened before multiplying, so the product is 64 bits wide; 5 s and 20 ns give 5000000020.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void formatFile(std::string& out, const FileState& file)
{
    // parseFile reads these fields by position, so both must keep the same order.
    for (std::int64_t n : {std::int64_t(file.exists), file.size, file.mtimeNs, file.ctimeNs}) {
        out += std::to_string(n);
        out += "\r\n";
    }
    for (std::uint64_t n : {file.device, file.inode, std::uint64_t(file.path.size())}) {
        out += std::to_string(n);
        out += "\r\n";
    }
    out += file.path;
    out += "\r\n";
}

bool parseFile(std::string_view& rest, FileState& file)
{
    int exists = 0;
    size_t length = 0;
    if (!takeNumber(rest, exists) || !takeNumber(rest, file.size) || !takeNumber(rest, file.mtimeNs) ||
        !takeNumber(rest, file.ctimeNs) || !takeNumber(rest, file.device) || !takeNumber(rest, file.inode) ||
        !takeNumber(rest, length))
        return false;
    if (exists != 0 && exists != 1)
        return false;
    file.exists = exists == 1;
    if (rest.size() < length + 2 || rest.substr(length, 2) != "\r\n")
        return false;
    file.path = std::string(rest.substr(0, length));
    rest.remove_prefix(length + 2);
    return true;
}

} // namespace

FileState CurrentFileState(const std::string& path)
{
    FileState file;
    // Names match without regard to case: a file is named by the one found.
    file.path = text::toUpper(path);
    const std::optional<std::string> real = fs::resolve(path);
    struct stat st;
    // An absent file keeps its upper-case path and zeros, so two snapshots of the same absent path
    // compare equal.
    if (!real || ::stat(real->c_str(), &st) != 0)
        return file;
    file.path = *real;
    file.exists = true;
    file.device = static_cast<std::uint64_t>(st.st_dev);
    file.inode = static_cast<std::uint64_t>(st.st_ino);
    file.size = static_cast<std::int64_t>(st.st_size);
    file.mtimeNs = nanoseconds(st.st_mtim);
    file.ctimeNs = nanoseconds(st.st_ctim);
    return file;
}

std::string FormatListingSource(const ListingSource& source)
{
    std::string out(kHeader);
    out += "\r\n";
    formatFile(out, source.ring);
    formatFile(out, source.program);
    return out;
}

std::optional<ListingSource> ParseListingSource(std::string_view rest)
{
    std::string_view header;
    if (!takeLine(rest, header) || header != kHeader)
        return std::nullopt;
    ListingSource source;
    if (!parseFile(rest, source.ring) || !parseFile(rest, source.program) || !rest.empty())
        return std::nullopt;
    return source;
}

} // namespace zifran
