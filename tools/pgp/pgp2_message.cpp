/*
 * Builds a message in the form PGP 2.6 reads. Data is wrapped in a literal packet, packets are
 * deflated into one compressed packet, and the bytes of a message become ASCII armour; each
 * function returns a new string that can be handed to the next. They share no state, and only
 * compression reports failure, as nullopt.
 */
#include "tools/pgp/pgp2_compat.h"

#include <zlib.h>

namespace zifran::standin::pgp2 {

namespace {

// Old-format header with a four-byte length: PGP 2.6 reads no other form for
// packets of any size.
std::string oldHeader(int tag, std::size_t length)
{
    std::string h;
    // Bits 2 to 5 hold the tag, so it must stay below 16; the low 2 selects the four-byte length.
    // Tag 11 gives 0x80 | 0x2c | 2 = 0xae.
    h += static_cast<char>(0x80 | (tag << 2) | 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        h += static_cast<char>((length >> shift) & 0xff);
    return h;
}

} // namespace

std::string LiteralPacket(std::string_view data, bool text, std::string_view name, std::uint32_t when)
{
    std::string body;
    body += text ? 't' : 'b';
    const std::string_view shortName = name.substr(0, 255);
    body += static_cast<char>(shortName.size());
    body += shortName;
    for (int shift = 24; shift >= 0; shift -= 8)
        body += static_cast<char>((when >> shift) & 0xff);
    if (text) {
        // Canonical text: lines end in CR LF.
        for (std::size_t i = 0; i < data.size(); ++i) {
            // An LF that already follows a CR is left alone: "a\nb\r\n" becomes "a\r\nb\r\n".
            if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
                body += '\r';
            body += data[i];
        }
    } else {
        body += data;
    }
    return oldHeader(11, body.size()) + body;
}

std::optional<std::string> ZipPacket(std::string_view packets)
{
    z_stream z{};
    // Raw deflate with a 13-bit window, as PGP 2.6's ZIP wrote it.
    if (deflateInit2(&z, 6, Z_DEFLATED, -13, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out("\xa3\x01", 2); // compressed data, length up to the end, ZIP
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packets.data()));
    z.avail_in = static_cast<uInt>(packets.size());
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // All input is there from the start, so Z_FINISH fits the first call too; Z_OK means that
        // buf was full and another round is needed.
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            return std::nullopt;
        }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

std::string ArmorMessage(std::string_view data)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t crc = 0xB704CE;
    for (unsigned char c : data) {
        crc ^= static_cast<std::uint32_t>(c) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            // The polynomial has bit 24 set as well, so the XOR clears the bit shifted out and crc
            // stays within 24 bits.
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    const auto encode = [&](std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
            if (i + 1 < bytes.size())
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
            if (i + 2 < bytes.size())
                v |= static_cast<unsigned char>(bytes[i + 2]);
            out += digits[(v >> 18) & 63];
            out += digits[(v >> 12) & 63];
            // One byte left over gives two digits and "==": "A" (0x41) becomes "QQ==".
            out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? digits[v & 63] : '=';
        }
        return out;
    };
    std::string out = "-----BEGIN PGP MESSAGE-----\n\n";
    const std::string body = encode(data);
    for (std::size_t i = 0; i < body.size(); i += 64)
        out += body.substr(i, 64) + "\n";
    // The checksum covers the data before base64, high byte first; its three bytes make four
    // digits without padding. Empty data leaves the start value, "=twTO".
    const char crcBytes[3] = {static_cast<char>((crc >> 16) & 0xff), static_cast<char>((crc >> 8) & 0xff),
                              static_cast<char>(crc & 0xff)};
    out += "=" + encode(std::string_view(crcBytes, 3)) + "\n";
    out += "-----END PGP MESSAGE-----\n";
    return out;
}

} // namespace zifran::standin::pgp2
