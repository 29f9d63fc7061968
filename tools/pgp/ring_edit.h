#pragma once

#include "tools/pgp/session.h"
#include "tools/pgp/work_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zifran::standin {

// gpg rewrites a ring through a temporary file that it renames over the ring
// even when writing that file failed (a full disk), which loses the keys
// beyond the point the write stopped. So gpg changes a copy beside the ring,
// and the copy replaces the ring only when gpg succeeded and the copy reads
// back whole.
class RingEdit {
public:
    // nullopt with the message told when no copy can be made.
    static std::optional<RingEdit> Begin(Session& session, const std::string& ring);
    // The copy is the ring without the key block at [offset, end), written
    // here and not by gpg: each write is checked, so finish() does not read
    // it back. nullopt with the message told when it cannot be made.
    static std::optional<RingEdit> Without(Session& session, const std::string& ring, std::uint64_t offset,
                                           std::uint64_t end);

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
    Result finish(int gpgExit, std::size_t minKeys, std::size_t extraBytes = 0, bool keepPartial = false);

private:
    bool noSpace(std::size_t extraBytes);
    int m_spaceError = 0;

    RingEdit(Session& session, std::string ring, WorkFile copy, std::size_t keys, bool damaged);
    // The work beside gpg's run: the ring's keys counted, and each new copy
    // gpg renames into place handed to the disk at once.
    struct Background;
    void settle();
    std::unique_ptr<Background> m_background;
    Session* m_session;
    std::string m_ring;
    WorkFile m_copy;
    std::size_t m_keysBefore = 0;
    bool m_damaged = false;
    bool m_writtenHere = false;
};

} // namespace zifran::standin
