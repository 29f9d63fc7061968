#pragma once

#include "tools/pgp/config.h"
#include "tools/pgp/dir_lock.h"
#include "tools/pgp/gpg_engine.h"
#include "tools/pgp/pgp2/speech/speech.h"
#include "tools/pgp/pgp_files.h"
#include "tools/pgp/ring_lookup.h"
#include "tools/pgp/talk.h"

#include <optional>
#include <string>

namespace zifran::standin {

// One run of the stand-in: the PGP directory's settings and lock, and the
// parts a command works with.
class Session {
public:
    // pgpDir: absolute, ends in "/". lock: the directory's, as taken for the command.
    Session(const Environment& env, std::string pgpDir, PgpConfig config, std::optional<int> passFd, DirLock lock = {});
    // Before the command: the engine readied while the run may be alone in
    // the directory, then a reader lets other readers in. False when
    // interrupted meanwhile.
    bool begin();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const PgpConfig& config() const { return m_config; }
    Talk& talk() { return m_talk; }
    PgpFiles& files() { return m_files; }
    GpgEngine& gpg() { return m_gpg; }
    RingLookup& rings() { return m_rings; }
    // The notes said once a run (MD5, integrity protection).
    ::zifran::pgp2::speech::OnceNotes& notes() { return m_notes; }

private:
    DirLock m_lock; // released last, after the engine has stopped what it started
    PgpConfig m_config;
    Talk m_talk;
    PgpFiles m_files;
    GpgEngine m_gpg;
    RingLookup m_rings;
    ::zifran::pgp2::speech::OnceNotes m_notes;
};

} // namespace zifran::standin
