/*
 * Reads and writes PGP ASCII armor and puts messages split over several armored parts back
 * together. ReadArmor finds one block from a given offset, decodes its base64 body and compares
 * the CRC-24 when a checksum line is present. JoinArmorParts calls it once for the first block,
 * then for each later part, looking first further on in the same text and then in a file named by
 * PartFileName. WriteArmor goes the other way and produces a single block without headers or part
 * numbers. Reading failures come back as ArmorError values.
 */
#include "tools/pgp/pgp2/armor.h"

#include <nettle/base64.h>

#include <cstdio>
#include <vector>

namespace zifran::pgp2 {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kPart = ", PART ";

std::string_view withoutLineEnd(std::string_view line)
{
    // Text with CRLF ends or trailing blanks must still match the exact comparisons made on BEGIN,
    // END and empty lines.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// The line at `at` (without its end) and the offset of the next one.
std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next)
{
    std::size_t eol = text.find('\n', at);
    next = eol == std::string_view::npos ? text.size() : eol + 1;
    if (eol == std::string_view::npos)
        eol = text.size();
    return withoutLineEnd(text.substr(at, eol - at));
}

bool decodeBase64(std::string_view digits, std::string& out)
{
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The extra byte keeps the buffer non-empty even for a body without digits. After the update,
    // n holds the number of bytes really decoded, and the final call rejects digits that stop in
    // the middle of a group.
    std::vector<std::uint8_t> buf(BASE64_DECODE_LENGTH(digits.size()) + 1);
    std::size_t n = buf.size();
    if (!base64_decode_update(&ctx, &n, buf.data(), digits.size(), digits.data()) || !base64_decode_final(&ctx))
        return false;
    out.append(reinterpret_cast<const char*>(buf.data()), n);
    return true;
}

bool isBase64Line(std::string_view line)
{
    // An empty line passes, so blank lines inside a body add nothing and do no harm.
    for (char c : line) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok)
            return false;
    }
    return true;
}

// "PGP MESSAGE, PART 01/03" into its title and numbers; false for a part
// label that does not read as one.
bool splitTitle(std::string_view label, ArmorBlock& block)
{
    const std::size_t at = label.find(kPart);
    // Without a part label the block's numbers are left alone; JoinArmorParts takes parts == 0 as
    // a complete message.
    if (at == std::string_view::npos) {
        block.title = std::string(label);
        return true;
    }
    block.title = std::string(label.substr(0, at));
    // Two digits each as PGP 2.6 writes them; more than three is no part label.
    const auto number = [](std::string_view digits, int& value) {
        // The limit of three digits also keeps value at 999 or less, so the sum below cannot
        // overflow.
        if (digits.empty() || digits.size() > 3)
            return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    const std::string_view numbers = label.substr(at + kPart.size());
    const std::size_t slash = numbers.find('/');
    int part = 0, parts = 0;
    // Parts count from 1 and cannot exceed the total: "01/03" gives 1 and 3, while "00/03" and
    // "04/03" are refused.
    if (slash == std::string_view::npos || !number(numbers.substr(0, slash), part) ||
        !number(numbers.substr(slash + 1), parts) || part < 1 || parts < part)
        return false;
    block.part = part;
    block.parts = parts;
    return true;
}

} // namespace

std::uint32_t Crc24(std::string_view bytes)
{
    // CRC-24 as OpenPGP defines it, taken bit by bit from the top. Each byte enters at bits 16 to
    // 23; when a shift carries into bit 24, the XOR with the polynomial clears that bit again.
    // Empty input returns the start value 0xB704CE.
    std::uint32_t crc = 0xB704CE;
    for (unsigned char b : bytes) {
        crc ^= static_cast<std::uint32_t>(b) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

ArmorRead ReadArmor(std::string_view text, std::size_t from)
{
    ArmorRead read;
    std::size_t at = from, next = 0;
    std::string_view label;
    // The BEGIN line; a clear-signed text's own is passed over, its signature is the block.
    for (;; at = next) {
        if (at >= text.size())
            return {ArmorError::NoArmor, {}};
        const std::string_view line = lineAt(text, at, next);
        // The length test comes before the subtractions, which would wrap around on a line too
        // short to hold both the opening and the closing dashes.
        if (line.rfind(kBegin, 0) != 0 || line.size() < kBegin.size() + kDashes.size() ||
            line.substr(line.size() - kDashes.size()) != kDashes)
            continue;
        label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
        if (label != "PGP SIGNED MESSAGE")
            break;
    }
    ArmorBlock& block = read.block;
    if (!splitTitle(label, block))
        return {ArmorError::WrongPart, {}};
    // The probe runs ahead while `at` stays on the first line after BEGIN, and only an empty line
    // moves `at` past the headers. If a line without ": " comes first, reading starts again at
    // `at`, so a body that follows BEGIN directly loses nothing.
    at = next;
    // Header lines ("Version: …") up to the empty line; PGP 2.6 writes none in later parts.
    for (std::size_t probe = at; probe < text.size();) {
        const std::string_view line = lineAt(text, probe, next);
        if (line.empty()) {
            at = next;
            break;
        }
        if (line.find(": ") == std::string_view::npos)
            break; // no headers and no empty line: the body begins
        probe = next;
    }
    std::string digits;
    std::optional<std::string> checksum;
    // The END line must repeat the whole label, part numbers included; another END line, or a new
    // BEGIN, means this block was never closed.
    const std::string endLine = std::string(kEnd) + std::string(label) + std::string(kDashes);
    for (;; at = next) {
        if (at >= text.size())
            return {ArmorError::NoEnd, {}};
        const std::string_view line = lineAt(text, at, next);
        if (line == endLine)
            break;
        if (line.rfind(kEnd, 0) == 0 || line.rfind(kBegin, 0) == 0)
            return {ArmorError::NoEnd, {}};
        // Once the checksum has been read only the END line may follow, so even a blank line there
        // is an error.
        if (checksum || !isBase64Line(line))
            return {ArmorError::BadLine, {}};
        // Five characters starting with "=" are the checksum: four base64 digits for three bytes.
        // Padding at the end of the data follows digits, so such a line does not start with "=".
        if (line.size() == 5 && line[0] == '=')
            checksum = std::string(line.substr(1));
        else
            digits += line;
    }
    // Offset just past the END line, where JoinArmorParts goes on looking for the next part.
    block.end = next;
    if (!decodeBase64(digits, block.data))
        return {ArmorError::BadLine, {}};
    if (checksum) {
        std::string crc;
        if (!decodeBase64(*checksum, crc) || crc.size() != 3)
            return {ArmorError::BadLine, {}};
        // The three bytes stand with the highest first, the order WriteArmor puts them in.
        const std::uint32_t given = (static_cast<std::uint32_t>(static_cast<unsigned char>(crc[0])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(crc[1])) << 8) |
                                    static_cast<unsigned char>(crc[2]);
        if (given != Crc24(block.data))
            return {ArmorError::BadChecksum, {}};
    }
    return read;
}

std::string PartFileName(std::string_view firstName, int number, int parts)
{
    // The total, not the first name's own suffix, picks the pattern: "msg.as1" with 3 parts gives
    // "msg.as2" for part 2, and "msg.a01" with 12 parts gives "msg.a02". A name with neither
    // ending gives an empty string, which the caller treats as no file to try.
    std::string_view base;
    if (firstName.size() > 4 &&
        (firstName.substr(firstName.size() - 4) == ".as1" || firstName.substr(firstName.size() - 4) == ".a01"))
        base = firstName.substr(0, firstName.size() - 4);
    else
        return {};
    char suffix[16];
    if (parts < 10)
        std::snprintf(suffix, sizeof suffix, ".as%d", number);
    else
        std::snprintf(suffix, sizeof suffix, ".a%02d", number);
    return std::string(base) + suffix;
}

JoinedArmor JoinArmorParts(std::string_view name, std::string_view text,
                           const std::function<std::optional<std::string>(const std::string&)>& readFile)
{
    JoinedArmor joined;
    // Clearing the data keeps the parts joined so far from being returned along with an error.
    const auto fail = [&](ArmorError error, int part, std::string file) {
        joined.error = error;
        joined.part = part;
        joined.partFile = std::move(file);
        joined.data.clear();
        return joined;
    };
    const ArmorRead first = ReadArmor(text);
    if (first.error != ArmorError::None)
        return fail(first.error, 1, std::string(name));
    joined.title = first.block.title;
    joined.data = first.block.data;
    if (first.block.parts == 0)
        return joined;
    if (first.block.part != 1)
        return fail(ArmorError::WrongPart, 1, std::string(name));
    const int parts = first.block.parts;
    std::size_t rest = first.block.end; // where part 2 may follow in the same text
    for (int number = 2; number <= parts; ++number) {
        const std::string file = PartFileName(name, number, parts);
        ArmorRead read = ReadArmor(text, rest);
        // A block found here counts only if it is exactly the part wanted. Anything else, even a
        // damaged block, leads to the part's own file instead of failing at once.
        if (read.error == ArmorError::None && read.block.part == number && read.block.parts == parts) {
            rest = read.block.end;
        } else {
            // Not pasted here: the part's own file.
            const std::optional<std::string> other = file.empty() ? std::nullopt : readFile(file);
            if (!other)
                return fail(ArmorError::MissingPart, number, file);
            read = ReadArmor(*other);
            // A file that exists but holds no armor is reported like an absent one.
            if (read.error == ArmorError::NoArmor)
                return fail(ArmorError::MissingPart, number, file);
            if (read.error != ArmorError::None)
                return fail(read.error, number, file);
            // Once a part came from a file, the search in the first text is over: starting at its
            // end, ReadArmor reports NoArmor and each later part is read from its file too.
            rest = text.size();
        }
        // The title must match as well, so that parts of different kinds of block are not joined.
        if (read.block.part != number || read.block.parts != parts || read.block.title != joined.title)
            return fail(ArmorError::WrongPart, number, file);
        joined.data += read.block.data;
    }
    return joined;
}

std::string WriteArmor(std::string_view data, std::string_view title)
{
    std::string out = std::string(kBegin) + std::string(title) + std::string(kDashes) + "\n\n";
    // 48 is a multiple of 3, so padding can occur only in the last line: 100 bytes become lines of
    // 48, 48 and 4 bytes, the last written as 8 characters ending in "==".
    constexpr std::size_t kLineBytes = 48; // 64 characters
    for (std::size_t at = 0; at < data.size(); at += kLineBytes) {
        const std::size_t n = std::min(kLineBytes, data.size() - at);
        std::string line(BASE64_ENCODE_RAW_LENGTH(n), '\0');
        base64_encode_raw(line.data(), n, reinterpret_cast<const std::uint8_t*>(data.data() + at));
        out += line + "\n";
    }
    // The checksum covers the raw data, not its base64 text, and is written even when the data is
    // empty.
    const std::uint32_t crc = Crc24(data);
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
                                   static_cast<std::uint8_t>(crc)};
    char crcText[BASE64_ENCODE_RAW_LENGTH(3)];
    base64_encode_raw(crcText, 3, bytes);
    out += "=" + std::string(crcText, sizeof crcText) + "\n";
    out += std::string(kEnd) + std::string(title) + std::string(kDashes) + "\n";
    return out;
}

} // namespace zifran::pgp2
