/*
 * Builds one run's parts around the lock and settings it takes over, and readies the engine before
 * sharing the lock.
 */
#include "tools/pgp/session.h"

namespace zifran::standin {

namespace {

// gpg1 keeps disabled keys in the trust database beside the rings.
std::string trustDbPath(const GpgEngine& gpg, const PgpFiles& files)
{
    return gpg.gnupg2() ? gpg.gnupg2Home() + "/trustdb.gpg" : files.pgpDir() + "trustdb.gpg";
}

} // namespace

// Members are built in declaration order, so each may use those before it; they take m_config
// because config has been moved from.
Session::Session(const Environment& env, std::string pgpDir, PgpConfig config, std::optional<int> passFd, DirLock lock)
    : m_lock(std::move(lock)), m_config(std::move(config)), m_talk(m_config.german),
      m_files(std::move(pgpDir), m_config, m_talk), m_gpg(env, m_config, m_files, m_talk, passFd, m_lock),
      m_rings(trustDbPath(m_gpg, m_files), m_gpg.gnupg2(), m_gpg, m_files, m_talk), m_notes(m_config.german)
{
}

bool Session::begin()
{
    m_gpg.begin();
    return m_lock.share();
}

} // namespace zifran::standin
