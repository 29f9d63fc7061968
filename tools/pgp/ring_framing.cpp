#include "tools/pgp/ring_framing.h"

#include "tools/pgp/ring_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zifran::standin {

using namespace ring;

namespace {

// gpg1 reads no key, signature or user ID packet anywhere near this size;
// the block limits keep hostile rings from taking unbounded memory.
constexpr std::uint32_t kMaxLoadedPacket = 64 * 1024;
constexpr std::size_t kMaxBlockPackets = 100000;
constexpr std::size_t kMaxBlockBytes = 32 * 1024 * 1024;

} // namespace

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes at offset, fewer at the end; the view lasts until the next call.
    virtual std::string_view read(std::uint64_t offset, std::size_t n) = 0;
    int error = 0;
};

namespace {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    std::string_view read(std::uint64_t offset, std::size_t n) override
    {
        if (offset >= m_bytes.size())
            return {};
        return m_bytes.substr(static_cast<std::size_t>(offset), n);
    }

private:
    std::string_view m_bytes;
};

// pread only: the descriptor's offset stays, and a ring renamed over the file
// while it is read is not seen (the old one is read to its end).
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    std::string_view read(std::uint64_t offset, std::size_t n) override
    {
        if (offset < m_start || offset + n > m_start + m_size) {
            if (!fill(offset, std::max<std::size_t>(n, kChunk)))
                return {};
        }
        const std::size_t at = static_cast<std::size_t>(offset - m_start);
        if (at >= m_size)
            return {};
        return std::string_view(m_storage.get(), m_size).substr(at, n);
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;

    // Bytes of the old buffer that the new one covers are moved, not read
    // again; the buffer is never cleared first (a ring is read in one pass).
    bool fill(std::uint64_t offset, std::size_t n)
    {
        if (m_capacity < n) {
            m_storage = std::make_unique_for_overwrite<char[]>(n);
            m_capacity = n;
            m_size = 0;
        }
        std::size_t got = 0;
        if (offset >= m_start && offset < m_start + m_size) {
            got = static_cast<std::size_t>(m_start + m_size - offset);
            std::memmove(m_storage.get(), m_storage.get() + (offset - m_start), got);
        }
        m_start = offset;
        while (got < n) {
            const ssize_t r = ::pread(m_fd, m_storage.get() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                error = errno;
                m_size = 0;
                return false;
            }
            if (r == 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        m_size = got;
        return true;
    }

    int m_fd;
    std::uint64_t m_start = 0;
    std::unique_ptr<char[]> m_storage;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

} // namespace

KeyRingReader::KeyRingReader(int fd) : m_source(std::make_unique<FileSource>(fd)) {}
KeyRingReader::KeyRingReader(std::string_view bytes) : m_source(std::make_unique<MemorySource>(bytes)) {}
KeyRingReader::~KeyRingReader() = default;

// One packet header at `at`: its tag and body length, and where it ends.
// False at the clean end of the ring or with m_damage set.
bool KeyRingReader::frame(std::uint64_t at, RingPacket& packet, std::uint64_t& end)
{
    const std::string_view h = m_source->read(at, 6);
    auto damaged = [&](RingProblem problem) {
        m_damage = RingDamage{at, problem, 0};
        return false;
    };
    if (m_source->error) {
        m_damage = RingDamage{at, RingProblem::ReadFailed, m_source->error};
        return false;
    }
    if (h.empty())
        return false;
    const std::uint8_t ctb = U8(h[0]);
    if (!(ctb & 0x80))
        return damaged(RingProblem::NoPacket);
    std::uint32_t length = 0;
    std::size_t headerLength = 0;
    if (ctb & 0x40) {
        packet.tag = ctb & 0x3f;
        if (h.size() < 2)
            return damaged(RingProblem::Truncated);
        const std::uint8_t c = U8(h[1]);
        // Partial lengths belong to messages, never to key rings.
        if (packet.tag == kCompressed || (c >= 224 && c < 255))
            return damaged(RingProblem::BadPacket);
        if (c < 192) {
            length = c;
            headerLength = 2;
        } else if (c < 224) {
            if (h.size() < 3)
                return damaged(RingProblem::Truncated);
            length = ((c - 192u) << 8) + U8(h[2]) + 192u;
            headerLength = 3;
        } else {
            if (h.size() < 6)
                return damaged(RingProblem::Truncated);
            length = Be32(h.substr(2));
            headerLength = 6;
        }
    } else {
        packet.tag = (ctb >> 2) & 0xf;
        const int lengthType = ctb & 3;
        if (lengthType == 3)
            return damaged(RingProblem::BadPacket); // "until the end of the file"
        const std::size_t n = std::size_t(1) << lengthType;
        if (h.size() < 1 + n)
            return damaged(RingProblem::Truncated);
        for (std::size_t i = 0; i < n; ++i)
            length = length << 8 | U8(h[1 + i]);
        headerLength = 1 + n;
    }
    if (length == 0xffffffffu)
        return damaged(RingProblem::BadPacket);
    packet.offset = at;
    packet.length = length;
    end = at + headerLength + length;
    // The whole body must be there, read or not.
    if (length > 0) {
        const std::string_view last = m_source->read(end - 1, 1);
        if (m_source->error) {
            m_damage = RingDamage{at, RingProblem::ReadFailed, m_source->error};
            return false;
        }
        if (last.empty())
            return damaged(RingProblem::Truncated);
    }
    return true;
}

bool KeyRingReader::next(RawKeyBlock& block)
{
    if (m_damage)
        return false;
    block.packets.clear();
    block.arena.clear();
    block.unusable.reset();
    bool inBlock = false;
    std::size_t packets = 0;
    while (true) {
        RingPacket packet;
        std::uint64_t end = 0;
        if (!frame(m_pos, packet, end)) {
            // Damage spoils the block it follows, as gpg1 drops a key block it
            // cannot read to its end.
            return inBlock && !m_damage;
        }
        // Secret key material ends the key block before it, as a new key would
        // (gpg1 stops there: a public ring holds none); public key material
        // in a secret ring is damage.
        const bool foreign = m_secret ? packet.tag == kPublicKey || packet.tag == kPublicSubkey
                                      : packet.tag == kSecretKey || packet.tag == kSecretSubkey;
        if (foreign) {
            if (inBlock && !m_secret)
                return true;
            m_damage = RingDamage{m_pos, m_secret ? RingProblem::BadPacket : RingProblem::SecretKey, 0};
            return false;
        }
        if (packet.tag == (m_secret ? kSecretKey : kPublicKey)) {
            if (inBlock)
                return true; // m_pos stays at the next block's key
            inBlock = true;
            block.offset = m_pos;
        }
        if (inBlock) {
            block.end = end;
            if (block.unusable) {
                m_pos = end;
                continue; // framed to its end, not held
            }
            const bool load =
                !m_frameOnly &&
                (packet.tag == kPublicKey || packet.tag == kPublicSubkey || packet.tag == kSignature ||
                 packet.tag == kUserId || packet.tag == kMarker || (packet.tag == kRingTrust && packet.length <= 2));
            if ((load && packet.length > kMaxLoadedPacket) || ++packets > kMaxBlockPackets ||
                block.arena.size() + packet.length > kMaxBlockBytes) {
                block.unusable = RingDamage{m_pos, RingProblem::TooLarge, 0};
                m_pos = end;
                continue;
            }
            if (load) {
                const std::string_view body = m_source->read(end - packet.length, packet.length);
                if (body.size() != packet.length) {
                    m_damage = RingDamage{m_pos, m_source->error ? RingProblem::ReadFailed : RingProblem::Truncated,
                                          m_source->error};
                    return false;
                }
                packet.loaded = true;
                packet.arenaStart = static_cast<std::uint32_t>(block.arena.size());
                block.arena.append(body);
            }
            block.packets.push_back(packet);
        }
        m_pos = end;
    }
}

} // namespace zifran::standin
