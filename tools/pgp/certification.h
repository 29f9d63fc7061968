#pragma once

#include "tools/pgp/ring_queries.h"
#include "tools/pgp/session.h"

#include <string>
#include <vector>

namespace zifran::standin {

// Before encrypting to keys of the ring open as ringFd: a key that is neither
// the user's own (its secret key is there) nor valid by gpg's web of trust,
// with the user's own keys ultimately trusted, is named and the user asked
// whether to use it. +force answers yes, +batchmode and the end of input no.
// False when a key was refused (the message told). gpg judges only the keys
// that could make a recipient valid, so the cost does not grow with the ring.
bool ConfirmUncertifiedKeys(Session& session, int ringFd, const std::vector<RingKey>& keys);

} // namespace zifran::standin
