/*
 * Turns the bytes of a trust database into a list of per-key entries and answers questions about a
 * key by its raw fingerprint. Read collects the file and hands it to Parse, which walks fixed-size
 * records, follows the chain of validity records hanging from each key's record and keeps just the
 * keys with something to tell. The queries share one linear look-up and fall back to '-' or false
 * for a key without an entry. Fingerprints must be in the 20-byte form that TrustDbFingerprint
 * makes from hex.
 */
#include "tools/pgp/trust_db.h"

#include "tools/pgp/ring_bytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zifran::standin {

using ring::Be32;
using ring::U8;

namespace {

constexpr std::size_t kTrustRecord = 40;
constexpr std::size_t kMaxTrustDb = 64 * 1024 * 1024;

// Looks at the low four bits alone, so a flag in the same byte does no harm: 0x86 gives 'u', as 6
// does.
char trustLetter(unsigned value)
{
    switch (value & 15) {
    case 0: return '-';
    case 1: return 'e';
    case 2: return 'q';
    case 3: return 'n';
    case 4: return 'm';
    case 5: return 'f';
    case 6: return 'u';
    default: return '?';
    }
}

} // namespace

TrustFlags TrustFlags::Parse(std::string_view bytes)
{
    TrustFlags flags;
    if (bytes.size() < kTrustRecord || bytes[0] != 1 || bytes.substr(1, 3) != "gpg")
        return flags;
    // The division drops an incomplete record at the end: 100 bytes count as 2 records. The walk
    // starts at 1 because record 0 is the header tested above.
    const std::size_t records = bytes.size() / kTrustRecord;
    auto record = [&](std::size_t n) { return bytes.substr(n * kTrustRecord, kTrustRecord); };
    for (std::size_t r = 1; r < records; ++r) {
        const std::string_view rec = record(r);
        if (rec[0] != 12)
            continue;
        Entry e;
        e.fingerprint = std::string(rec.substr(2, 20));
        e.disabled = U8(rec[22]) & 0x80;
        e.ownerTrust = trustLetter(U8(rec[22]));
        // The ownertrust byte, then the depth, then the minimum ownertrust.
        e.ownerTrustSet = rec[22] != 0 || rec[24] != 0;
        // The best validity over the key's user IDs, as gpg1 shows it for the key.
        unsigned best = 0;
        // Record numbers come from the file, so each is checked against the record count before
        // use; 0 ends the chain. The step count stops a chain that loops back on itself.
        std::size_t next = Be32(rec.substr(26));
        for (std::size_t steps = 0; next && next < records && steps < records; ++steps) {
            const std::string_view v = record(next);
            if (v[0] != 13)
                break;
            best = std::max(best, unsigned(U8(v[22]) & 15));
            next = Be32(v.substr(23));
        }
        e.validity = trustLetter(best);
        // ownerTrustSet is tested separately because a minimum ownertrust alone leaves the letter
        // at '-'.
        if (e.disabled || e.validity != '-' || e.ownerTrust != '-' || e.ownerTrustSet)
            flags.m_entries.push_back(std::move(e));
    }
    return flags;
}

TrustFlags TrustFlags::Read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() > kMaxTrustDb)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Parse(bytes);
}

const TrustFlags::Entry* TrustFlags::find(std::string_view fingerprint) const
{
    for (const Entry& e : m_entries)
        if (e.fingerprint == fingerprint)
            return &e;
    return nullptr;
}

bool TrustFlags::disabled(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e && e->disabled;
}

char TrustFlags::validity(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e ? e->validity : '-';
}

} // namespace zifran::standin

namespace zifran::standin {

char TrustFlags::ownerTrust(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e ? e->ownerTrust : '-';
}

bool TrustFlags::ownerTrustSet(std::string_view fingerprint) const
{
    const Entry* e = find(fingerprint);
    return e && e->ownerTrustSet;
}

std::string TrustDbFingerprint(const std::string& hex)
{
    std::string raw;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // Brings the result to exactly 20 bytes: 16 bytes gain four zeros, and longer input is cut.
    raw.resize(20, '\0');
    return raw;
}

} // namespace zifran::standin
