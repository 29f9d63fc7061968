#pragma once

#include <string>

namespace zifran::standin {

// Every run in a PGP directory holds this lock for its whole run: exclusively
// when it changes the rings, shared when it only reads them, so parallel
// commands neither lose each other's changes nor read a ring half rewritten.
// flock on a file that always stays: deleting it while held would let the
// next run lock a fresh file beside the held one. The name is the stand-in's
// own; gpg's dot-locks are "<ring>.lock", and gpg deletes those it thinks stale.
inline constexpr const char* kLockFileName = ".zifran-pgp.lock";

class DirLock {
public:
    enum class Taken { Held, Unavailable, Interrupted };

    // Not held: the lock cannot be taken (the reason told, except to a
    // reader where the directory takes no file). A reader goes on; a
    // command that changes a ring stops.
    DirLock() = default;
    DirLock(DirLock&& other) noexcept;
    DirLock& operator=(DirLock&& other) noexcept;
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    ~DirLock();

    // Waits for the lock, with no time limit (the holder may be waiting for
    // its user's answer), saying once that it waits; an interrupt ends the
    // wait. tryAlone: a reader first tries the lock exclusively, so that it
    // learns whether another run holds it (alone()); share() then lets others in.
    // pgpDir ends in "/".
    static Taken take(const std::string& pgpDir, bool exclusive, bool tryAlone, bool german, DirLock& lock);

    bool held() const { return m_fd >= 0; }
    // Held exclusively: no other run is in the directory.
    bool alone() const { return held() && m_exclusive; }
    // A reader taken alone becomes one reader among others; this may wait
    // for a run that changes the rings. False when interrupted, the lock
    // then given up.
    bool share();
    // At the end of the run: true when no other run holds the lock, which is
    // then held exclusively until released. A reader gives up its share
    // first, so that of two readers ending together one finds itself last.
    bool lastOut();
    void release();

private:
    int m_fd = -1;
    bool m_exclusive = false;
    bool m_wantExclusive = false;
};

} // namespace zifran::standin
