#pragma once

#include "tools/pgp/session.h"
#include "tools/pgp/work_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
#include <vector>

namespace zifran::standin {

// gpg rewrites a ring through a temporary file that it renames over the ring
// even when writing that file failed (a full disk), which loses the keys
// beyond the point the write stopped. So gpg changes a copy beside the ring,
// and the copy replaces the ring only when gpg succeeded and the copy reads
// back whole.
class RingEdit {
public:
    // Which rings gpg changes. Both: gpg1 changes a copy of the secret ring
    // too, which replaces the secret ring only with the public ring, and only
    // when it reads back whole (GnuPG 2 keeps secret keys with its agent).
    enum class Rings { Public, Both };
    // nullopt with the message told when no copy can be made.
    static std::optional<RingEdit> Begin(Session& session, const std::string& ring, Rings rings = Rings::Public);
    // The copy is the ring without the key block at [offset, end), written
    // here and not by gpg: each write is checked, so finish() does not read
    // it back. nullopt with the message told when it cannot be made.
    static std::optional<RingEdit> Without(Session& session, const std::string& ring, std::uint64_t offset,
                                           std::uint64_t end);

    // For gpg1's import of these binary key blocks. gpg1 finds the key it
    // merges into by key ID alone, so the copy it works on holds only the
    // ring's blocks that share a key ID with them; finish() puts those blocks
    // back in their places, as gpg left them, and the keys gpg added at the
    // ring's end, as gpg1 adds them. gpg1 then reads and writes a few keys,
    // not the ring. nullopt, with nothing said, where that cannot be told
    // (damage, a key packet that does not read, something besides keys in
    // the file, a designated revoker, whose key gpg1 looks for anywhere):
    // the caller copies the whole ring with Begin.
    static std::optional<RingEdit> ForImport(Session& session, const std::string& ring, std::string_view keyBlocks);

    // ForImport: whether the ring has a key with this primary key ID.
    bool holdsKeyId(std::uint64_t keyId) const;
    bool forImport() const { return m_taken.has_value(); }
    // ForImport: key blocks put beside gpg's, as new keys, before gpg runs.
    // False when that is not an import edit or the write failed.
    bool addBlocks(std::string_view blocks);

    RingEdit(RingEdit&& other) noexcept;
    RingEdit& operator=(RingEdit&& other) = delete;
    ~RingEdit();

    // The copy gpg works on.
    const std::string& path() const { return m_copy.path(); }
    std::size_t keysBefore();

    enum class Result { Replaced, Discarded, NoSpace };
    // Replaces the ring with the copy when gpg exited 0 (or, with
    // `keepPartial`, failed for another reason than space: gpg1 fails an
    // import for one bad key among good ones it added) and the copy holds at
    // least minKeys keys and no damage the ring did not have; else discards
    // it, and says so when the disk was full. `extraBytes`: about what gpg
    // added to the ring, for telling a full disk.
    // With both rings: the secret copy must hold at least minSecretKeys
    // keys (by default as many as before), and is written after the public
    // ring, so that a crash between the two leaves no secret key without its
    // public key.
    Result finish(int gpgExit, std::size_t minKeys, std::size_t extraBytes = 0, bool keepPartial = false,
                  std::optional<std::size_t> minSecretKeys = std::nullopt);
    // Keys of the secret ring when the edit began (with both rings).
    std::size_t secretKeysBefore() const;

private:
    bool noSpace(std::size_t extraBytes);
    enum class Splice { Written, Unchanged, Refused, NoSpace, Failed };
    Splice spliceIntoRing(std::size_t minKeys);
    int m_spaceError = 0;

    RingEdit(Session& session, std::string ring, WorkFile copy, std::size_t keys, bool damaged);
    // The work beside gpg's run: the ring's keys counted, and each new copy
    // gpg renames into place handed to the disk at once.
    struct Background;
    void settle();
    std::unique_ptr<Background> m_background;
    struct SecretCopy;
    enum class SecretStep { Unchanged, Ready, Refused };
    SecretStep prepareSecret(std::optional<std::size_t> minSecretKeys);
    Result finishRings(int gpgExit, std::size_t minKeys, std::size_t extraBytes, bool keepPartial,
                       std::optional<std::size_t> minSecretKeys);
    std::unique_ptr<SecretCopy> m_secret;
    // The ring as it was read, so that a ring another program changed
    // meanwhile is not replaced (which would lose that change).
    struct RingState {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const RingState& o) const;
    };
    static RingState stateOf(int fd);
    static RingState stateOf(const struct stat& st);
    static RingState stateAt(const std::string& path);
    // False, with the message told, when a ring is no longer as read.
    bool ringsAsRead() const;
    RingState m_ringState;
    Session* m_session;
    std::string m_ring;
    WorkFile m_copy;
    std::size_t m_keysBefore = 0;
    bool m_damaged = false;
    bool m_writtenHere = false;
    // ForImport: the ring's blocks in the copy, in ring order, with the long
    // key ID of each one's primary key, and the ring's size.
    struct Taken {
        std::uint64_t offset = 0;
        std::uint64_t end = 0;
        std::uint64_t keyId = 0;
    };
    std::optional<std::vector<Taken>> m_taken;
    std::uint64_t m_ringSize = 0;
};

} // namespace zifran::standin
