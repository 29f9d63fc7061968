#pragma once

#include "tools/pgp/arguments.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/session.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The commands of the stand-in, each carried out in a session; each returns
// the exit code, with the message of a failure told.
namespace zifran::standin {

int Encrypt(Session& session, const Command& command);
int Decrypt(Session& session, const Command& command);
int AddKeys(Session& session, const Command& command);
int ExtractKey(Session& session, const Command& command);
int SignKey(Session& session, const Command& command);
int RemoveKey(Session& session, const Command& command);
int RemoveSignatures(Session& session, const Command& command);
int ViewKeys(Session& session, const Command& command);

// -kc: the keys the request names with their signatures checked by gpg1,
// which checks a whole large ring only in minutes (it looks up each signer
// from the ring's start): here it checks keysPerCheck keys at a time. The
// listing goes to `write`. Returns 0, or the exit code of a failure with the
// message told.
struct CheckedListing {
    int matches = 0;
    int badSignatures = 0;
    bool md5Seen = false;
};
inline constexpr std::size_t kKeysPerCheck = 25;
int CheckKeys(Session& session, const std::string& ring, const ListingRequest& request,
              const std::function<bool(std::string_view)>& write, CheckedListing& checked,
              std::size_t keysPerCheck = kKeysPerCheck);
int EditKey(Session& session, const Command& command);
int GenerateKey(Session& session, const Command& command);

} // namespace zifran::standin
