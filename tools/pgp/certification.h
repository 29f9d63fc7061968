#pragma once

#include "tools/pgp/ring_queries.h"
#include "tools/pgp/session.h"

#include <string>
#include <vector>

namespace zifran::standin {

// Before encrypting to keys: a key that is neither the user's own (its
// secret key is there) nor valid by gpg's web of trust, with the user's own
// keys ultimately trusted, is named and the user asked whether to use it.
// +force answers yes, +batchmode and the end of input no. False when a key
// was refused (the message told).
bool ConfirmUncertifiedKeys(Session& session, const std::string& ring, const std::vector<RingKey>& keys);

} // namespace zifran::standin
