#include "tools/pgp/ring_edit.h"

#include "tools/pgp/ring_bytes.h"
#include "tools/pgp/ring_framing.h"
#include "tools/pgp/ring_packets.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zifran::standin {

namespace {

bool noSpaceError(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

struct Count {
    std::size_t keys = 0;
    bool damaged = false;
};

// Keys of a ring by their framing, without reading them.
Count countKeys(int fd, bool secret = false)
{
    Count c;
    KeyRingReader reader(fd);
    if (secret)
        reader.secretRing();
    else
        reader.frameOnly();
    RawKeyBlock block;
    while (reader.next(block))
        ++c.keys;
    c.damaged = reader.damage().has_value();
    return c;
}

// Bytes [in, stop) of `from` appended to `to` at `out`; 0 or the errno.
int copyRange(int from, int to, loff_t in, loff_t stop, loff_t& out)
{
    // In the kernel (shared blocks where the file system can); by hand where it cannot.
    const loff_t first = in;
    while (in < stop) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(stop - in), 0);
        if (n == 0)
            return 0; // the file ended early
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (in != first || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return errno;
        break;
    }
    char buf[1 << 16];
    while (in < stop) {
        const ssize_t n = ::pread(from, buf, static_cast<std::size_t>(std::min<loff_t>(stop - in, sizeof buf)),
                                  static_cast<off_t>(in));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buf + done, static_cast<std::size_t>(n - done), static_cast<off_t>(out));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : EIO;
            done += w;
            out += w;
        }
        in += n;
    }
    return 0;
}

// The copy needs no fsync of its own: gpg writes the ring it changes anew,
// and the commit makes whatever it renames durable first.
int copyInto(int from, int to)
{
    loff_t out = 0;
    return copyRange(from, to, 0, std::numeric_limits<loff_t>::max(), out);
}

// Key IDs of a block's keys, primary key first; nullopt when a key packet
// does not read as gpg1 reads it.
std::optional<std::vector<std::uint64_t>> blockKeyIds(const RawKeyBlock& block)
{
    if (block.unusable)
        return std::nullopt;
    std::vector<std::uint64_t> ids;
    for (const RingPacket& p : block.packets) {
        if (p.tag != ring::kPublicKey && p.tag != ring::kPublicSubkey)
            continue;
        const std::optional<ring::KeyPacket> key = ring::ParseKeyPacket(block.body(p));
        if (!key)
            return std::nullopt;
        ids.push_back(key->keyId);
    }
    if (ids.empty())
        return std::nullopt;
    return ids;
}

// gpg1's import of a key with a designated revoker looks for the revoker's
// key in the whole ring; a signature that does not read counts as one.
bool mayNameRevoker(const RawKeyBlock& block)
{
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    for (const RingPacket& p : block.packets) {
        if (p.tag != ring::kSignature)
            continue;
        const std::optional<ring::SigPacket> sig = ring::ParseSignature(block.body(p), now);
        if (!sig || ring::FindSubpacket(sig->hashed, ring::kSubRevocationKey))
            return true;
    }
    return false;
}

bool anyOf(const std::vector<std::uint64_t>& ids, const std::set<std::uint64_t>& wanted)
{
    return std::any_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return wanted.count(id) != 0; });
}

// The key blocks of a ring or key file that holds nothing else: those
// `wanted` names are kept, the others only counted. nullopt where the file
// holds anything else, or, with `revokers`, where a wanted block may have
// a designated revoker.
struct Framed {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::vector<std::uint64_t> keyIds;
};
struct FramedFile {
    std::vector<Framed> kept;
    std::size_t blocks = 0;
};
using Wanted = std::function<bool(const std::vector<std::uint64_t>&)>;
template <typename Source>
std::optional<FramedFile> frameBlocks(Source source, std::uint64_t size, const Wanted& wanted, bool revokers)
{
    KeyRingReader reader(source);
    RawKeyBlock block;
    FramedFile file;
    std::uint64_t covered = 0;
    while (reader.next(block)) {
        std::optional<std::vector<std::uint64_t>> ids = blockKeyIds(block);
        if (block.offset != covered || !ids)
            return std::nullopt;
        covered = block.end;
        ++file.blocks;
        if (!wanted(*ids))
            continue;
        if (revokers && mayNameRevoker(block))
            return std::nullopt;
        file.kept.push_back({block.offset, block.end, std::move(*ids)});
    }
    if (reader.damage() || covered != size)
        return std::nullopt;
    return file;
}

bool every(const std::vector<std::uint64_t>&)
{
    return true;
}

} // namespace

// While gpg runs: the ring's keys are counted, and every copy gpg renames
// into the work file's name is synced and counted at once. gpg goes on for a
// while after writing its ring (it reads it again, reports, exits); that
// time is used. The commit syncs the file again in any case, and the count
// stands only for the very file found there once gpg has ended.
struct RingEdit::Background {
    int ring = -1; // the ring, read for its count
    std::string copyPath;
    ino_t copyInode = 0; // the copy gpg was given
    std::promise<Count> counted;
    std::future<Count> before;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false; // under mutex
    struct Seen {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec modified{};
        Count count;
    };
    std::optional<Seen> seen; // the thread's until it is joined
    std::thread thread;

    ~Background()
    {
        if (ring >= 0)
            ::close(ring);
    }

    // gpg writes a new ring to a file of its own and renames it into place
    // whole: a file under the copy's name other than the one gpg was given
    // is complete as found.
    void look(ino_t& last)
    {
        struct stat st;
        if (::stat(copyPath.c_str(), &st) != 0 || st.st_ino == last)
            return;
        const int fd = ::open(copyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            last = st.st_ino;
            ::fdatasync(fd);
            Seen s;
            s.count = countKeys(fd);
            struct stat after;
            if (::fstat(fd, &after) == 0 && after.st_size == st.st_size) {
                s.dev = after.st_dev;
                s.ino = after.st_ino;
                s.size = after.st_size;
                s.modified = after.st_mtim;
                seen = s;
            }
        }
        ::close(fd);
    }

    void run()
    {
        counted.set_value(ring >= 0 ? countKeys(ring) : Count{});
        if (ring >= 0)
            ::close(ring);
        ring = -1;
        ino_t last = copyInode;
        // A command that ends soon is watched closely; one where gpg waits
        // for its user (a key editor, a pass phrase) costs next to nothing.
        const auto slowFrom = std::chrono::steady_clock::now() + kCloseWatch;
        for (;;) {
            const auto step = std::chrono::steady_clock::now() < slowFrom ? kLookStep : kSlowLookStep;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (wake.wait_for(lock, step, [this] { return stopping; }))
                    return;
            }
            look(last);
        }
    }

    // The count of the file now open as `fd`, when the thread counted that
    // same file unchanged.
    std::optional<Count> countOf(int fd) const
    {
        struct stat st;
        if (!seen || ::fstat(fd, &st) != 0 || st.st_dev != seen->dev || st.st_ino != seen->ino ||
            st.st_size != seen->size || st.st_mtim.tv_sec != seen->modified.tv_sec ||
            st.st_mtim.tv_nsec != seen->modified.tv_nsec)
            return std::nullopt;
        return seen->count;
    }

    static constexpr std::chrono::microseconds kLookStep{200};
    static constexpr std::chrono::milliseconds kCloseWatch{500};
    static constexpr std::chrono::milliseconds kSlowLookStep{20};

    // Started with the ring (-1 when there is none) and the copy; nullptr
    // when no thread can be had, the caller then counts itself.
    static std::unique_ptr<Background> start(int ringFd, const WorkFile& copy)
    {
        auto b = std::make_unique<Background>();
        b->ring = ringFd;
        b->copyPath = copy.path();
        struct stat st;
        if (::fstat(copy.fd(), &st) == 0)
            b->copyInode = st.st_ino;
        b->before = b->counted.get_future();
        // Signals stay with the main thread, whose waits they must break.
        sigset_t all, old;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old);
        bool started = true;
        try {
            b->thread = std::thread([p = b.get()] { p->run(); });
        } catch (const std::system_error&) {
            started = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!started) {
            b->ring = -1; // the caller's again
            return nullptr;
        }
        return b;
    }

    void end()
    {
        if (!thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
};

// The secret ring's copy, while gpg1 works on it in place of the ring.
struct RingEdit::SecretCopy {
    GpgEngine& engine;
    std::string ring;
    WorkFile copy;
    bool existed = false;
    Count before;
    RingState state;
    ~SecretCopy() { engine.useSecretRing(std::nullopt); }
};

namespace {

// Whether two files hold the same bytes; what is read is wiped (secret keys).
bool sameBytes(int a, int b)
{
    struct stat sa, sb;
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    char x[1 << 14], y[1 << 14];
    bool same = true;
    for (off_t at = 0; same && at < sa.st_size;) {
        const ssize_t n = ::pread(a, x, sizeof x, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            same = false; // shorter than its size
            break;
        }
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::pread(b, y + got, static_cast<std::size_t>(n - got), at + got);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                break;
            got += m;
        }
        same = got == n && std::memcmp(x, y, static_cast<std::size_t>(n)) == 0;
        at += n;
    }
    explicit_bzero(x, sizeof x);
    explicit_bzero(y, sizeof y);
    return same;
}

} // namespace

RingEdit::RingEdit(Session& session, std::string ring, WorkFile copy, std::size_t keys, bool damaged)
    : m_session(&session), m_ring(std::move(ring)), m_copy(std::move(copy)), m_keysBefore(keys), m_damaged(damaged)
{
}

RingEdit::RingEdit(RingEdit&& other) noexcept = default;

RingEdit::~RingEdit()
{
    if (m_background)
        m_background->end();
}

void RingEdit::settle()
{
    if (!m_background || !m_background->before.valid())
        return;
    const Count before = m_background->before.get();
    m_keysBefore = before.keys;
    m_damaged = before.damaged;
}

std::size_t RingEdit::keysBefore()
{
    settle();
    return m_keysBefore;
}

std::size_t RingEdit::secretKeysBefore() const
{
    return m_secret ? m_secret->before.keys : 0;
}

namespace {

// A copy of the ring in `copy` (nothing where there is no ring); the ring
// open as `fd`, or -1, and its state in `read` from before it was read.
// False with the message told.
bool copyRing(Session& session, const std::string& ring, WorkFile& copy, int& fd, struct stat& read)
{
    fd = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &read) != 0)
        read = {};
    if (fd >= 0) {
        const int error = copyInto(fd, copy.fd());
        if (error != 0) {
            ::close(fd);
            fd = -1;
            copy.discard();
            session.talk().say(noSpaceError(error) ? Msg::DiskFull : Msg::WriteFailed, {ring, std::strerror(error)});
            return false;
        }
    } else if (errno != ENOENT) {
        const int error = errno;
        copy.discard();
        session.talk().say(Msg::RingOpenFailed, {ring, std::strerror(error)});
        return false;
    }
    return true;
}

} // namespace

std::optional<RingEdit> RingEdit::Begin(Session& session, const std::string& ring, Rings rings)
{
    std::optional<WorkFile> copy = session.files().workFileFor(ring);
    if (!copy)
        return std::nullopt;
    int fd = -1;
    struct stat read {};
    if (!copyRing(session, ring, *copy, fd, read))
        return std::nullopt;
    const RingState state = fd >= 0 ? stateOf(read) : RingState{};
    std::unique_ptr<SecretCopy> secret;
    if (rings == Rings::Both && !session.gpg().gnupg2()) {
        const std::string& secretRing = session.files().secretRing();
        std::optional<WorkFile> secretCopy = session.files().workFileFor(secretRing);
        int secretFd = -1;
        struct stat secretRead {};
        if (!secretCopy || !copyRing(session, secretRing, *secretCopy, secretFd, secretRead)) {
            if (fd >= 0)
                ::close(fd);
            return std::nullopt;
        }
        secret.reset(new SecretCopy{session.gpg(), secretRing, std::move(*secretCopy), false, {}, {}});
        if (secretFd >= 0) {
            secret->existed = true;
            secret->state = stateOf(secretRead);
            secret->before = countKeys(secretFd, true);
            ::close(secretFd);
        }
        session.gpg().useSecretRing(secret->copy.path());
    }
    // The run holds the directory's lock, and gpg works on the copy; other
    // programs are found out by the ring's state before the copy is used.
    std::unique_ptr<Background> background = Background::start(fd, *copy);
    Count before;
    if (!background && fd >= 0) {
        before = countKeys(fd);
        ::close(fd);
    }
    RingEdit edit(session, ring, std::move(*copy), before.keys, before.damaged);
    edit.m_ringState = state;
    edit.m_background = std::move(background);
    edit.m_secret = std::move(secret);
    return edit;
}

std::optional<RingEdit> RingEdit::ForImport(Session& session, const std::string& ring, std::string_view keyBlocks)
{
    const std::optional<FramedFile> file = frameBlocks(keyBlocks, keyBlocks.size(), every, true);
    if (!file || file->kept.empty())
        return std::nullopt;
    // gpg1 looks for the key it merges into by the key IDs of each new key.
    std::set<std::uint64_t> imported;
    for (const Framed& f : file->kept)
        imported.insert(f.keyIds.begin(), f.keyIds.end());
    const int fd = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        return std::nullopt;
    // Before reading: a change while the ring is read counts as one after.
    const RingState state = fd >= 0 ? stateOf(fd) : RingState{};
    FramedFile blocks;
    struct stat st;
    if (fd >= 0) {
        std::optional<FramedFile> framed;
        if (::fstat(fd, &st) == 0)
            framed = frameBlocks(
                fd, static_cast<std::uint64_t>(st.st_size),
                [&](const std::vector<std::uint64_t>& ids) { return anyOf(ids, imported); }, true);
        if (!framed) {
            ::close(fd);
            return std::nullopt;
        }
        blocks = std::move(*framed);
    }
    std::vector<Taken> taken;
    for (const Framed& f : blocks.kept)
        taken.push_back({f.offset, f.end, f.keyIds.front()});
    std::string ignored;
    std::optional<WorkFile> copy = WorkFile::create(ring, ignored);
    int error = 0;
    loff_t out = 0;
    std::uint64_t takenBytes = 0;
    for (std::size_t i = 0; copy && error == 0 && i < taken.size(); ++i) {
        error = copyRange(fd, copy->fd(), static_cast<loff_t>(taken[i].offset), static_cast<loff_t>(taken[i].end), out);
        takenBytes += taken[i].end - taken[i].offset;
    }
    if (fd >= 0)
        ::close(fd);
    if (!copy)
        return std::nullopt;
    if (error != 0 || static_cast<std::uint64_t>(out) != takenBytes) {
        copy->discard();
        return std::nullopt;
    }
    RingEdit edit(session, ring, std::move(*copy), blocks.blocks, false);
    edit.m_ringState = state;
    edit.m_taken = std::move(taken);
    edit.m_ringSize = fd >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return edit;
}

bool RingEdit::holdsKeyId(std::uint64_t keyId) const
{
    return m_taken && std::any_of(m_taken->begin(), m_taken->end(), [&](const Taken& t) { return t.keyId == keyId; });
}

bool RingEdit::addBlocks(std::string_view blocks)
{
    struct stat st;
    // gpg may have renamed a new copy into place.
    if (!m_taken || !m_copy.reopen() || ::fstat(m_copy.fd(), &st) != 0 ||
        ::lseek(m_copy.fd(), st.st_size, SEEK_SET) < 0)
        return false;
    return WriteAll(m_copy.fd(), blocks);
}

std::optional<RingEdit> RingEdit::Without(Session& session, const std::string& ring, std::uint64_t offset,
                                          std::uint64_t end)
{
    std::optional<WorkFile> copy = session.files().workFileFor(ring);
    if (!copy)
        return std::nullopt;
    const int fd = ::open(ring.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        copy->discard();
        session.talk().say(Msg::RingOpenFailed, {ring, std::strerror(error)});
        return std::nullopt;
    }
    struct stat st;
    loff_t out = 0;
    const RingState state = stateOf(fd);
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    // The block must still be where the look-up found it.
    if (error == 0 && (offset >= end || end > static_cast<std::uint64_t>(st.st_size)))
        error = ESTALE;
    if (error == 0)
        error = copyRange(fd, copy->fd(), 0, static_cast<loff_t>(offset), out);
    if (error == 0)
        error = copyRange(fd, copy->fd(), static_cast<loff_t>(end), st.st_size, out);
    ::close(fd);
    if (error == 0 && out != st.st_size - static_cast<off_t>(end - offset))
        error = EIO; // the ring ended before the size it had
    if (error != 0) {
        copy->discard();
        session.talk().say(noSpaceError(error) ? Msg::DiskFull : Msg::WriteFailed, {ring, std::strerror(error)});
        return std::nullopt;
    }
    RingEdit edit(session, ring, std::move(*copy), 0, false);
    edit.m_ringState = state;
    edit.m_writtenHere = true;
    return edit;
}

bool RingEdit::RingState::operator==(const RingState& o) const
{
    if (exists != o.exists)
        return false;
    return !exists || (device == o.device && inode == o.inode && size == o.size &&
                       modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
                       changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec);
}

RingEdit::RingState RingEdit::stateOf(const struct stat& st)
{
    if (st.st_ino == 0 && st.st_dev == 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

RingEdit::RingState RingEdit::stateOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? stateOf(st) : RingState{};
}

RingEdit::RingState RingEdit::stateAt(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? stateOf(st) : RingState{};
}

bool RingEdit::ringsAsRead() const
{
    for (const auto& [ring, state] : {std::pair<const std::string*, const RingState*>{&m_ring, &m_ringState},
                                      {m_secret ? &m_secret->ring : nullptr, m_secret ? &m_secret->state : nullptr}}) {
        if (ring && !(stateAt(*ring) == *state)) {
            m_session->talk().say(Msg::RingChangedMeanwhile, {*ring});
            return false;
        }
    }
    return true;
}

bool RingEdit::noSpace(std::size_t extraBytes)
{
    // gpg wrote each new ring while the copy it replaced still took its room:
    // without room for both and what gpg added, gpg ran out of space.
    struct stat st;
    off_t rings = ::stat(m_ring.c_str(), &st) == 0 ? st.st_size : 0;
    if (m_secret && ::stat(m_secret->ring.c_str(), &st) == 0)
        rings += st.st_size;
    const off_t needed = 2 * rings + static_cast<off_t>(extraBytes) + 4096;
    std::string error;
    std::optional<WorkFile> probe = WorkFile::create(m_ring, error);
    if (!probe)
        return false;
    m_spaceError = ::posix_fallocate(probe->fd(), 0, needed);
    probe->discard();
    return noSpaceError(m_spaceError);
}

RingEdit::SecretStep RingEdit::prepareSecret(std::optional<std::size_t> minSecretKeys)
{
    SecretCopy& s = *m_secret;
    if (!s.copy.reopen())
        return SecretStep::Refused;
    const Count after = countKeys(s.copy.fd(), true);
    if ((after.damaged && !s.before.damaged) || after.keys < minSecretKeys.value_or(s.before.keys))
        return SecretStep::Refused;
    const off_t size = s.copy.size();
    if (!s.existed && size == 0)
        return SecretStep::Unchanged; // gpg1 made an empty ring: none is needed
    if (s.existed) {
        const int ring = ::open(s.ring.c_str(), O_RDONLY | O_CLOEXEC);
        const bool same = ring >= 0 && sameBytes(ring, s.copy.fd());
        if (ring >= 0)
            ::close(ring);
        if (same)
            return SecretStep::Unchanged;
    }
    // On the disk before the public ring takes its new form: then the
    // secret ring's own commit cannot fail for want of space.
    if (::fdatasync(s.copy.fd()) != 0) {
        m_spaceError = errno;
        return SecretStep::Refused;
    }
    return SecretStep::Ready;
}

RingEdit::Result RingEdit::finish(int gpgExit, std::size_t minKeys, std::size_t extraBytes, bool keepPartial,
                                  std::optional<std::size_t> minSecretKeys)
{
    const Result result = finishRings(gpgExit, minKeys, extraBytes, keepPartial, minSecretKeys);
    m_secret.reset(); // gpg1 uses the secret ring again
    return result;
}

RingEdit::Result RingEdit::finishRings(int gpgExit, std::size_t minKeys, std::size_t extraBytes, bool keepPartial,
                                       std::optional<std::size_t> minSecretKeys)
{
    settle();
    if (m_background)
        m_background->end();
    if (m_writtenHere) {
        if (gpgExit == 0 && ringsAsRead()) {
            if (const std::string e = m_copy.commit(m_ring, NewFileMode::Usual); e.empty())
                return Result::Replaced;
            else
                m_session->talk().say(Msg::WriteFailed, {m_ring, e});
        }
        m_copy.discard();
        return Result::Discarded;
    }
    bool full = gpgExit > 0 && noSpace(extraBytes);
    if ((gpgExit == 0 || (gpgExit > 0 && keepPartial)) && !full && m_copy.reopen()) {
        if (m_taken) {
            const Splice spliced = spliceIntoRing(minKeys);
            if (spliced != Splice::Refused) {
                m_copy.discard();
                if (spliced == Splice::NoSpace)
                    return Result::NoSpace;
                return spliced == Splice::Failed ? Result::Discarded : Result::Replaced;
            }
        } else {
            const std::optional<Count> early = m_background ? m_background->countOf(m_copy.fd()) : std::nullopt;
            const Count after = early ? *early : countKeys(m_copy.fd());
            const SecretStep secret = after.keys >= minKeys && (!after.damaged || m_damaged) && m_secret
                                          ? prepareSecret(minSecretKeys)
                                          : SecretStep::Unchanged;
            if (after.keys >= minKeys && (!after.damaged || m_damaged) && secret != SecretStep::Refused) {
                if (!ringsAsRead()) {
                    m_copy.discard();
                    return Result::Discarded;
                }
                if (const std::string e = m_copy.commit(m_ring, NewFileMode::Usual); !e.empty()) {
                    m_session->talk().say(Msg::WriteFailed, {m_ring, e});
                    return Result::Discarded;
                }
                if (secret == SecretStep::Ready) {
                    if (const std::string e = m_secret->copy.commit(m_secret->ring, NewFileMode::Secret); !e.empty()) {
                        m_session->talk().say(Msg::WriteFailed, {m_secret->ring, e});
                        return Result::Discarded;
                    }
                }
                return Result::Replaced;
            }
        }
        full = noSpace(extraBytes);
    }
    m_copy.discard();
    if (!full)
        return Result::Discarded;
    m_session->talk().say(Msg::DiskFull, {m_ring, std::strerror(m_spaceError)});
    return Result::NoSpace;
}

namespace {

std::optional<std::string> readRange(int fd, std::uint64_t offset, std::uint64_t end)
{
    std::string bytes(end - offset, '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

// The copy as gpg left it holds the blocks it was given, in their order,
// then the keys it added; anything else and the copy is not used. The keys
// added are put before the ring's.
RingEdit::Splice RingEdit::spliceIntoRing(std::size_t minKeys)
{
    const std::vector<Taken>& taken = *m_taken;
    struct stat st;
    if (::fstat(m_copy.fd(), &st) != 0)
        return Splice::Refused;
    const auto copySize = static_cast<std::uint64_t>(st.st_size);
    const std::optional<FramedFile> copy = frameBlocks(m_copy.fd(), copySize, every, false);
    if (!copy)
        return Splice::Refused;
    const std::vector<Framed>& left = copy->kept;
    if (left.size() < taken.size() || m_keysBefore - taken.size() + left.size() < minKeys)
        return Splice::Refused;
    const int ring = ::open(m_ring.c_str(), O_RDONLY | O_CLOEXEC);
    if (ring < 0 && (errno != ENOENT || !taken.empty()))
        return Splice::Refused;
    bool unchanged = left.size() == taken.size();
    std::uint64_t takenBytes = 0;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (left[i].keyIds.front() != taken[i].keyId) {
            ::close(ring);
            return Splice::Refused;
        }
        takenBytes += taken[i].end - taken[i].offset;
        if (unchanged) {
            const std::optional<std::string> before = readRange(ring, taken[i].offset, taken[i].end);
            unchanged = before && before == readRange(m_copy.fd(), left[i].offset, left[i].end);
        }
    }
    // Nothing new: the ring stays as it is, as gpg1 leaves it.
    if (unchanged) {
        if (ring >= 0)
            ::close(ring);
        return Splice::Unchanged;
    }
    std::optional<WorkFile> whole = m_session->files().workFileFor(m_ring);
    if (!whole) {
        if (ring >= 0)
            ::close(ring);
        return Splice::Failed;
    }
    int error = 0;
    loff_t out = 0;
    // New keys go to the front of the ring, as PGP 2.6 adds them: the newest
    // key a name matches is the one that name picks, in both programs.
    for (std::size_t i = taken.size(); i < left.size() && error == 0; ++i)
        error = copyRange(m_copy.fd(), whole->fd(), static_cast<loff_t>(left[i].offset),
                          static_cast<loff_t>(left[i].end), out);
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < taken.size() && error == 0; ++i) {
        error = copyRange(ring, whole->fd(), static_cast<loff_t>(at), static_cast<loff_t>(taken[i].offset), out);
        if (error == 0)
            error = copyRange(m_copy.fd(), whole->fd(), static_cast<loff_t>(left[i].offset),
                              static_cast<loff_t>(left[i].end), out);
        at = taken[i].end;
    }
    if (error == 0 && ring >= 0)
        error = copyRange(ring, whole->fd(), static_cast<loff_t>(at), static_cast<loff_t>(m_ringSize), out);
    if (ring >= 0)
        ::close(ring);
    if (error == 0 && static_cast<std::uint64_t>(out) != m_ringSize - takenBytes + copySize)
        error = EIO; // a file ended before its size
    if (error != 0) {
        whole->discard();
        m_session->talk().say(noSpaceError(error) ? Msg::DiskFull : Msg::WriteFailed, {m_ring, std::strerror(error)});
        return noSpaceError(error) ? Splice::NoSpace : Splice::Failed;
    }
    if (!ringsAsRead()) {
        whole->discard();
        return Splice::Failed;
    }
    if (const std::string e = whole->commit(m_ring, NewFileMode::Usual); !e.empty()) {
        m_session->talk().say(Msg::WriteFailed, {m_ring, e});
        return Splice::Failed;
    }
    return Splice::Written;
}

} // namespace zifran::standin
