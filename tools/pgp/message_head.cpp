/*
 * Finds out whom a message is encrypted to by walking the packets at its start, without decrypting
 * anything. MessageRecipients lets dearmorHead turn armoured text into packet bytes first; binary
 * input is walked as it is. The walk collects key IDs until a packet of another kind shows that
 * the data begins, and then gives the set back. Input that ends or cannot be followed before that
 * gives nullopt, which a caller must keep apart from an empty set.
 */
#include "tools/pgp/message_head.h"

#include "tools/pgp/ring_bytes.h"

#include <cstdint>

namespace zifran::standin {

namespace {

using ring::U8;

// The binary packets of the first armoured message, as far as `text`
// reaches; "" for a clear-signed text or a signature, nullopt without
// either (or with another block first).
std::optional<std::string> dearmorHead(std::string_view text)
{
    std::size_t at = 0;
    while (text.substr(at, 15) != "-----BEGIN PGP ") {
        at = text.find('\n', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    const std::string_view kind = text.substr(at + 15, 16);
    // The last hyphen belongs to the closing dashes of the line, so a longer block name does not
    // match.
    if (kind.starts_with("SIGNED MESSAGE-") || kind.starts_with("SIGNATURE-"))
        return std::string();
    if (!kind.starts_with("MESSAGE"))
        return std::nullopt;
    // The armour line, then header lines up to an empty one.
    for (;;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            break;
    }
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // Padding and checksum begin with '=', the closing armour line with '-'. An unfinished
        // group of four is dropped.
        if (c == '=' || c == '-')
            break;
        const int v = ring::Base64Value(c);
        if (v < 0)
            continue;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            // Four characters make 24 bits: "hQEM" gives the bytes 85 01 0C.
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    return out;
}

} // namespace

std::optional<std::set<std::string>> MessageRecipients(std::string_view head)
{
    // Declared outside the block because head points into it for the rest of the walk.
    std::optional<std::string> dearmored;
    // Bit 7 is set in the first byte of an OpenPGP packet and clear in armour, which is ASCII.
    if (!head.empty() && !(U8(head[0]) & 0x80)) {
        dearmored = dearmorHead(head);
        if (!dearmored)
            return std::nullopt;
        if (dearmored->empty())
            return std::set<std::string>();
        head = *dearmored;
    }
    constexpr std::uint8_t kPublicKeyEncrypted = 1, kSymmetricKeyEncrypted = 3;
    std::set<std::string> ids;
    std::size_t at = 0;
    while (at < head.size()) {
        const std::uint8_t ctb = U8(head[at]);
        if (!(ctb & 0x80))
            return std::nullopt;
        std::uint8_t tag = 0;
        std::size_t length = 0, header = 0;
        const std::size_t left = head.size() - at;
        if (ctb & 0x40) {
            tag = ctb & 0x3f;
            // Checked before the length is read, so the data packet itself may have a partial
            // length or run past head.
            if (tag != kPublicKeyEncrypted && tag != kSymmetricKeyEncrypted && tag != ring::kMarker)
                return ids;
            if (left < 2)
                return std::nullopt;
            const std::uint8_t c = U8(head[at + 1]);
            if (c < 192) {
                length = c;
                header = 2;
            } else if (c < 224 && left >= 3) {
                // The bytes 193 and 10 give (1 << 8) + 10 + 192 = 458.
                length = ((c - 192u) << 8) + U8(head[at + 2]) + 192u;
                header = 3;
            } else if (c == 255 && left >= 6) {
                length = ring::Be32(head.substr(at + 2));
                header = 6;
            } else {
                return std::nullopt;
            }
        } else {
            tag = (ctb >> 2) & 0xf;
            if (tag != kPublicKeyEncrypted && tag != kSymmetricKeyEncrypted && tag != ring::kMarker)
                return ids;
            // The bytes 85 01 0C mean tag 1 and length type 1, so two length bytes and a length of
            // 0x010C = 268.
            const std::size_t n = std::size_t(1) << (ctb & 3);
            if ((ctb & 3) == 3 || left < 1 + n)
                return std::nullopt;
            for (std::size_t i = 0; i < n; ++i)
                length = length << 8 | U8(head[at + 1 + i]);
            header = 1 + n;
        }
        // The tests above make sure that left is at least header, so the subtraction cannot wrap.
        if (length > left - header)
            return std::nullopt;
        const std::string_view body = head.substr(at + header, length);
        if (tag == kPublicKeyEncrypted) {
            // One version byte, then the eight bytes of the key ID.
            if (body.size() < 9)
                return std::nullopt;
            const std::string id = ring::Hex(body.substr(1, 8));
            // A hidden recipient's ID is zero: gpg1 tries every secret key.
            if (id != std::string(16, '0'))
                ids.insert(id);
        }
        at += header + length;
    }
    // The data did not begin within `head`.
    return std::nullopt;
}

} // namespace zifran::standin
