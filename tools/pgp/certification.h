#pragma once

#include "tools/pgp/ring_queries.h"
#include "tools/pgp/session.h"

#include <set>
#include <string>
#include <vector>

namespace zifran::standin {

// The keys of the ring open as ringFd that are neither the user's own (their
// secret key is there) nor valid by gpg's web of trust, with the user's own
// keys ultimately trusted: their fingerprints. gpg judges only the keys that
// could make one valid, so the cost does not grow with the ring.
std::set<std::string> UncertifiedKeys(Session& session, int ringFd, const std::vector<RingKey>& keys);

// Whether to use a key UncertifiedKeys found, its warning said already:
// +force answers yes, +batchmode and the end of input no (the message told).
bool UseUncertifiedKey(Session& session);

} // namespace zifran::standin
