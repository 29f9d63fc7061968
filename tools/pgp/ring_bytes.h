#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte reading and packet tags shared by the ring's framing, packet parser,
// merge and trust database.
namespace zifran::standin::ring {

// Packet tags.
inline constexpr std::uint8_t kSignature = 2;
inline constexpr std::uint8_t kSecretKey = 5;
inline constexpr std::uint8_t kPublicKey = 6;
inline constexpr std::uint8_t kSecretSubkey = 7;
inline constexpr std::uint8_t kCompressed = 8;
inline constexpr std::uint8_t kMarker = 10;
inline constexpr std::uint8_t kRingTrust = 12;
inline constexpr std::uint8_t kUserId = 13;
inline constexpr std::uint8_t kPublicSubkey = 14;
inline constexpr std::uint8_t kAttribute = 17;

inline std::uint8_t U8(char c)
{
    return static_cast<std::uint8_t>(c);
}

inline std::uint32_t Be32(std::string_view s)
{
    return std::uint32_t(U8(s[0])) << 24 | std::uint32_t(U8(s[1])) << 16 | std::uint32_t(U8(s[2])) << 8 | U8(s[3]);
}

// The value of a base64 digit of ASCII armour; -1 for any other character.
inline int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

inline std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        out += kDigits[U8(c) >> 4];
        out += kDigits[U8(c) & 15];
    }
    return out;
}

inline std::string KeyIdHex(std::uint64_t id)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(id >> (56 - 8 * i));
    return Hex(std::string_view(bytes, 8));
}

} // namespace zifran::standin::ring
