// What encryption and decryption share.
#pragma once

#include "tools/pgp/key_ring.h"
#include "tools/pgp/pgp2/speech/speech.h"
#include "tools/pgp/session.h"

#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace zifran::standin {

// gpg1 searches the whole ring for each key it is given, which costs it
// more than the encryption itself in a large ring: it gets a ring of just
// the keys it needs (and their designated revokers, so that it sees a
// revocation as in the whole ring). -1 when no copy can be made: then gpg1
// reads the ring.
int KeysForGpg(Session& session, int ringFd, const std::vector<RingKey>& keys);

// The first key block for each of these long key IDs, primary key or subkey.
std::vector<RingKey> KeysWithIds(Session& session, int ringFd, std::set<std::string> ids);

// What PGP 2.6's terminal lines tell of a key: its first user ID in the
// ring, its size, key ID and creation.
::zifran::pgp2::speech::KeyFacts FactsOf(const Key& key);

// The key with this long key ID (primary key or subkey) in the ring, read
// from its packets; nullopt when it is not there or the ring cannot be read.
std::optional<RingKey> KeyWithId(Session& session, const std::string& ring, const std::string& keyId);

// The lines said before a pass phrase is asked for the key of the ring with
// this primary key ID (see GpgEngine::describeKeysWith).
std::vector<std::string> PassPhraseKeyLines(Session& session, const std::string& ring, const std::string& keyId);

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The file's bytes on standard output, ending with a line end.
bool CopyToStdout(const std::string& path);

} // namespace zifran::standin
