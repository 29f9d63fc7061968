#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The packets of an OpenPGP key ring framed into key blocks: headers and
// lengths only, no packet read for its meaning.
namespace zifran::standin {

enum class RingProblem {
    Truncated,  // the ring ends inside a packet
    NoPacket,   // no packet header where one must begin
    TooLarge,   // a packet or key block larger than any gpg1 reads
    BadPacket,  // a packet gpg1 cannot read (unknown version, lengths that do not add up, ...)
    SecretKey,  // secret key material in a public ring
    ReadFailed, // the file could not be read (error holds errno)
};

// Where a ring stops being readable. The keys before it are complete.
struct RingDamage {
    std::uint64_t offset = 0;
    RingProblem problem = RingProblem::BadPacket;
    int error = 0;
};

struct RingPacket {
    std::uint8_t tag = 0;
    std::uint64_t offset = 0;     // of the header, in the ring
    std::uint32_t length = 0;     // of the body
    bool loaded = false;          // the body is in RawKeyBlock::arena
    std::uint32_t arenaStart = 0;
};

// A public key packet and everything up to the next one, as it lies in the
// ring. Bodies of packets a listing reads are held; others only counted.
struct RawKeyBlock {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::vector<RingPacket> packets;
    std::string arena;

    std::string_view body(const RingPacket& p) const
    {
        return p.loaded ? std::string_view(arena).substr(p.arenaStart, p.length) : std::string_view();
    }
};

class ByteSource;

// Reads a ring one key block at a time, from a file (a block in memory at a
// time, so memory does not grow with the ring) or from bytes in memory.
// Reading stops at the first damage; the blocks before it are whole.
class KeyRingReader {
public:
    // fd stays open and owned by the caller; it is read with pread from offset 0.
    explicit KeyRingReader(int fd);
    explicit KeyRingReader(std::string_view bytes);
    ~KeyRingReader();
    KeyRingReader(const KeyRingReader&) = delete;
    KeyRingReader& operator=(const KeyRingReader&) = delete;

    // The next key block; false at the end of the ring or at damage.
    bool next(RawKeyBlock& block);
    const std::optional<RingDamage>& damage() const { return m_damage; }
    // For a block the caller found unreadable: no block after it is read.
    void stop(const RingDamage& damage) { m_damage = damage; }

private:
    bool frame(std::uint64_t at, RingPacket& packet, std::uint64_t& end);

    std::unique_ptr<ByteSource> m_source;
    std::uint64_t m_pos = 0;
    std::optional<RingDamage> m_damage;
};

} // namespace zifran::standin
