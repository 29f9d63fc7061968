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

// Where a ring stops being readable (the keys before it are complete), or a
// key block that is left out while the framing around it holds.
struct RingDamage {
    RingDamage() = default;
    RingDamage(std::uint64_t at, RingProblem what, int errorNumber) : offset(at), problem(what), error(errorNumber) {}

    std::uint64_t offset = 0;
    RingProblem problem = RingProblem::BadPacket;
    int error = 0;
    std::uint64_t blockOffset = 0; // of a block left out
    std::string keyId;             // of a block left out, when its key packet reads
};

struct RingPacket {
    std::uint8_t tag = 0;
    std::uint64_t offset = 0; // of the header, in the ring
    std::uint32_t length = 0; // of the body
    bool loaded = false;      // the body is in RawKeyBlock::arena
    std::uint32_t arenaStart = 0;
};

// A public key packet and everything up to the next one, as it lies in the
// ring. Bodies of packets a listing reads are held; others only counted.
struct RawKeyBlock {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::vector<RingPacket> packets;
    std::string arena;
    // Set for a block too large to be read: it is framed to its end, so the
    // blocks after it are read, but its packets are not all held.
    std::optional<RingDamage> unusable;

    std::string_view body(const RingPacket& p) const
    {
        return p.loaded ? std::string_view(arena).substr(p.arenaStart, p.length) : std::string_view();
    }
};

class ByteSource;

// Reads a ring one key block at a time, from a file (a block in memory at a
// time, so memory does not grow with the ring) or from bytes in memory.
// Reading stops where the framing breaks; the blocks before it are whole.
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
    // From now on blocks are framed only: their packets are listed, no body
    // is held. Where the ring breaks stays the same.
    void frameOnly() { m_frameOnly = true; }
    // The ring is a secret ring: key blocks begin at secret key packets,
    // and public key material there is damage. Framing only.
    void secretRing()
    {
        m_secret = true;
        m_frameOnly = true;
    }
    const std::optional<RingDamage>& damage() const { return m_damage; }

private:
    bool frame(std::uint64_t at, RingPacket& packet, std::uint64_t& end);

    std::unique_ptr<ByteSource> m_source;
    std::uint64_t m_pos = 0;
    std::optional<RingDamage> m_damage;
    bool m_frameOnly = false;
    bool m_secret = false;
};

} // namespace zifran::standin
