// Key rings framed and their key packets read, on packets made here byte by
// byte: the lengths and fields where an off-by-one would pass unseen.
#include "tools/pgp/ring_framing.h"
#include "tools/pgp/ring_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace zifran::standin {
namespace {

// Big-endian: the highest byte asked for comes first and higher bits are dropped, so be(1024, 2)
// gives 04 00.
std::string be(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

// A new-format packet header with a one-, two- or five-octet length.
std::string newHeader(int tag, std::uint32_t length)
{
    std::string h(1, static_cast<char>(0xc0 | tag));
    if (length < 192)
        return h + static_cast<char>(length);
    // The first octet carries the high bits of length - 192 on top of 192. 300 leaves 108 and
    // gives c0 6c; 8383 leaves 8191 and gives df ff, the largest this form holds.
    if (length < 8384)
        return h + static_cast<char>(((length - 192) >> 8) + 192) + static_cast<char>((length - 192) & 0xff);
    return h + '\xff' + be(length, 4);
}

TEST(RingFraming, NewFormatLengthsAtTheirBoundaries)
{
    // 191 is the last one-octet length, 192 the first two-octet one (c0 00), 8383 the last of
    // these and 8384 the first to need five octets.
    for (const std::uint32_t length : {191u, 192u, 300u, 8383u, 8384u}) {
        // The user ID packet behind the key packet exposes a wrong length: its header would be
        // looked for at the wrong byte.
        const std::string ring = newHeader(6, length) + std::string(length, 'k') + newHeader(13, 4) + "Anna";
        KeyRingReader reader{std::string_view(ring)};
        // The body is filler and no real key, so only the framing is asked for.
        reader.frameOnly();
        RawKeyBlock block;
        ASSERT_TRUE(reader.next(block)) << length;
        ASSERT_EQ(block.packets.size(), 2u) << length;
        EXPECT_EQ(block.packets[0].length, length);
        EXPECT_EQ(block.packets[1].tag, 13);
        EXPECT_EQ(block.end, ring.size()) << length;
        EXPECT_FALSE(reader.next(block));
        EXPECT_FALSE(reader.damage()) << length;
    }
}

TEST(RingFraming, OldFormatIndeterminateLengthIsRefused)
{
    // Length type 3: "until the end of the file", which no ring packet has.
    const std::string ring = std::string("\x9b") + std::string(20, 'k');
    KeyRingReader reader{std::string_view(ring)};
    RawKeyBlock block;
    EXPECT_FALSE(reader.next(block));
    ASSERT_TRUE(reader.damage());
    EXPECT_EQ(reader.damage()->problem, RingProblem::BadPacket);
    EXPECT_EQ(reader.damage()->offset, 0u);
}

TEST(RingPackets, Version3ValidityIsCountedInDays)
{
    const std::uint32_t created = 803174400;
    std::string n(128, '\x5a');
    // The top bit must be set for the number to have the 1024 bits its length field declares.
    n[0] = '\xc3';
    for (const std::uint32_t days : {0u, 1u, 10u}) {
        const std::string body = "\x03" + be(created, 4) + be(days, 2) + "\x01" + be(1024, 2) + n + be(5, 2) + "\x11";
        const std::optional<ring::KeyPacket> key = ring::ParseKeyPacket(body);
        ASSERT_TRUE(key) << days;
        // Zero days means no expiry and stays 0; 10 days give 803174400 + 864000 = 804038400.
        EXPECT_EQ(key->maxExpire, days ? created + days * 86400u : 0u) << days;
        // A version 3 key ID is the low 64 bits of the modulus, here its last eight 5a bytes.
        EXPECT_EQ(key->keyId, 0x5a5a5a5a5a5a5a5aull);
    }
}

TEST(RingPackets, KeyFlagsGiveTheUsesGpg1Gives)
{
    const struct {
        std::uint8_t flags;
        unsigned use;
    } rows[] = {
        {0x01, ring::kUseCertify}, {0x02, ring::kUseSign}, {0x04, ring::kUseEncrypt}, // communications
        {0x08, ring::kUseEncrypt},                                                    // storage alone
        {0x0c, ring::kUseEncrypt}, {0x20, ring::kUseAuth}, {0x03, ring::kUseCertify | ring::kUseSign},
        {0x40, ring::kUseUnknown},
    };
    for (const auto& row : rows) {
        // One subpacket: length 2 counts the type octet (27, key flags) and the single flag octet.
        const std::string area = std::string("\x02\x1b", 2) + static_cast<char>(row.flags);
        ring::SigPacket sig;
        sig.hashed = area;
        EXPECT_EQ(ring::KeyUsage(sig), row.use) << int(row.flags);
    }
}

} // namespace
} // namespace zifran::standin
