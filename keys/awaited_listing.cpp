/*
 * Keeps at most one wait and gives it out once, to the listing it names.
 */
#include "keys/awaited_listing.h"

namespace zifran {

std::optional<AwaitedListing::Wait> AwaitedListing::ended(const std::string& listing)
{
    if (!m_wait || m_wait->listing != listing)
        return std::nullopt;
    std::optional<Wait> over = std::move(m_wait);
    // A moved-from optional still holds a value; reset() ends the wait.
    m_wait.reset();
    return over;
}

void AwaitedListing::carryMarks(std::vector<std::string> marks)
{
    if (m_wait)
        m_wait->marks = std::move(marks);
}

} // namespace zifran
