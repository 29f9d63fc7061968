#pragma once

#include "tools/pgp/ring_packets.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A key block merged as gpg1's merge_selfsigs does: which self-signatures
// hold, and from them each key's validity, usage and expiry, the revocations
// and the primary user ID.
namespace zifran::standin::ring {

enum class NodeType { PublicKey, Subkey, UserId, Attribute, Signature };

// One packet of the block as the merge sees it.
struct Node {
    NodeType type = NodeType::Signature;
    std::uint64_t offset = 0;
    KeyPacket key; // PublicKey, Subkey
    bool valid = false, revoked = false;
    std::uint32_t hasExpired = 0;
    std::uint32_t expires = 0; // keys: the expiry date that counts, 0 for none
    unsigned usage = 0;
    std::string_view text; // UserId
    std::uint32_t uidCreated = 0;
    int uidPrimary = 0;
    unsigned helpUsage = 0;
    std::uint32_t helpExpire = 0;
    SigPacket sig; // Signature
    // PublicKey: PGP 2.6 disabled it (its trust packet after the key says so).
    bool pgp2Disabled = false;
};

inline bool IsUserIdNode(const Node& n)
{
    return n.type == NodeType::UserId || n.type == NodeType::Attribute;
}

struct MergeOutcome {
    std::vector<std::string> revokers;   // fingerprints of designated revokers
    std::vector<std::string> designated; // revokers whose revocations wait for their keys
};

// Sets the verdicts in the nodes (the primary key first). Revocations by a
// designated revoker count when `revokerInRing` finds its key; unset, they
// are left in MergeOutcome::designated.
MergeOutcome MergeKeyBlock(std::vector<Node>& nodes, std::uint32_t now, bool modern,
                           const std::function<bool(const std::string&)>& revokerInRing);

// gpg1's capability letters for the merged block (field 12 of its listing).
std::string Capabilities(const std::vector<Node>& nodes, bool disabled);

// The first primary user ID (or photo ID) of the type and the packets after
// it, up to the next user ID or subkey, go before the first user ID.
void MoveToFront(std::vector<Node>& nodes, NodeType type);

} // namespace zifran::standin::ring
