#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zifran {

// The listing keyliste.bat is making for the key list: when it ends, the list
// fills itself from it for the ring it was made of, and the marks the user had
// set there stay on the keys still in it.
class AwaitedListing {
public:
    struct Wait {
        std::string listing;
        std::string ring;               // as the ring field showed it
        std::vector<std::string> marks; // key IDs
    };

    void await(Wait wait) { m_wait = std::move(wait); }
    // The window hides or reads another ring: what ends later is not awaited.
    void forget() { m_wait.reset(); }
    bool awaiting() const { return m_wait.has_value(); }

    // `listing` has ended: the wait for it, which is over; nullopt when the
    // list did not wait for that one.
    std::optional<Wait> ended(const std::string& listing);
    // The ring changed again while it was listed, so PGP lists it once more:
    // the new wait carries the marks of the old one.
    void carryMarks(std::vector<std::string> marks);

private:
    std::optional<Wait> m_wait;
};

} // namespace zifran
