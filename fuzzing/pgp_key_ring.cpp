// The stand-in's reader of pubring.pgp on hostile rings: keys up to the
// damage, each with its key IDs, and a damage offset inside the input.
#include "fuzzing/fuzz_support.h"
#include "tools/pgp/key_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zifran::fuzz::check;
    const std::string_view bytes = zifran::fuzz::bytes(data, size);
    zifran::standin::ReadOptions options;
    options.now = 1800000000; // keys made before it count, as on a real day
    const zifran::standin::ParsedRing ring = zifran::standin::ParseKeyRing(bytes, options);
    std::uint64_t last = 0;
    for (const auto& key : ring.keys) {
        check(!key.keyIds.empty() && key.keyIds.size() == key.fingerprints.size(), "a key without its IDs");
        check(key.offset >= last && key.offset < key.end && key.end <= size, "a key block outside the ring");
        last = key.end;
    }
    if (ring.damage)
        check(ring.damage->offset <= size, "damage reported past the end of the ring");
    // The trust database reader takes the same bytes.
    (void)zifran::standin::TrustFlags::Parse(bytes);
    return 0;
}
