/*
 * Turns the identity and state of a key ring file into a short text record and back, so that two
 * states can be compared with ==. CurrentRingState fills the structure from stat,
 * FormatListingSource writes it out, and ParseListingSource must take the fields in the order they
 * were written: header, exists, size, mtimeNs, device, inode, path. The numbers have a line each;
 * the path has no such limit and so must stay last.
 */
#include "keys/listing_source.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <charconv>
#include <sys/stat.h>

namespace zifran {

namespace {

constexpr std::string_view kHeader = "Zifran-Schluesselliste 1";

// Cuts the first CR LF line off rest; when there is no CR LF, both views stay as they were.
bool takeLine(std::string_view& rest, std::string_view& line)
{
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return true;
}

template <typename Number>
bool takeNumber(std::string_view& rest, Number& value)
{
    std::string_view line;
    if (!takeLine(rest, line) || line.empty())
        return false;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // The whole line must be the number: "12x" stops short of the line's end, and a value too
    // large for Number sets error.
    return error == std::errc() && end == line.data() + line.size();
}

} // namespace

RingState CurrentRingState(const std::string& ringPath)
{
    RingState ring;
    // Names match without regard to case: a ring is named by the file found.
    ring.path = text::toUpper(ringPath);
    const std::optional<std::string> real = fs::resolve(ringPath);
    struct stat st;
    // Either failure leaves exists false and the numbers 0, so two absent states of the same path
    // compare equal.
    if (!real || ::stat(real->c_str(), &st) != 0)
        return ring;
    ring.path = *real;
    ring.exists = true;
    ring.device = static_cast<std::uint64_t>(st.st_dev);
    ring.inode = static_cast<std::uint64_t>(st.st_ino);
    ring.size = static_cast<std::int64_t>(st.st_size);
    ring.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return ring;
}

std::string FormatListingSource(const RingState& ring)
{
    std::string out(kHeader);
    out += "\r\n";
    for (std::int64_t n : {std::int64_t(ring.exists), std::int64_t(ring.size), ring.mtimeNs}) {
        out += std::to_string(n);
        out += "\r\n";
    }
    for (std::uint64_t n : {ring.device, ring.inode}) {
        out += std::to_string(n);
        out += "\r\n";
    }
    out += ring.path;
    out += "\r\n";
    return out;
}

std::optional<RingState> ParseListingSource(std::string_view rest)
{
    std::string_view header;
    if (!takeLine(rest, header) || header != kHeader)
        return std::nullopt;
    RingState ring;
    int exists = 0;
    if (!takeNumber(rest, exists) || !takeNumber(rest, ring.size) || !takeNumber(rest, ring.mtimeNs) ||
        !takeNumber(rest, ring.device) || !takeNumber(rest, ring.inode))
        return std::nullopt;
    if (exists != 0 && exists != 1)
        return std::nullopt;
    ring.exists = exists == 1;
    // Only the closing CR LF is cut, so a path that holds a CR LF itself comes back whole.
    if (!rest.ends_with("\r\n"))
        return std::nullopt;
    rest.remove_suffix(2);
    ring.path = std::string(rest);
    return ring;
}

} // namespace zifran
