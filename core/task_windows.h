#pragma once

#include <array>
#include <functional>

namespace zifran {

// The six task windows, in the order hideTaskWindows visits them.
enum class TaskWindow { Decrypt, Encrypt, Review, Settings, KeyList, KeyManagement };
inline constexpr int TaskWindowCount = 6;

// The window open flags. A task window registers how it hides, sets its flag
// when it becomes active, and the bar hides every flagged window before it
// opens the next one.
class TaskWindows {
public:
    void registerWindow(TaskWindow window, std::function<void()> hide);
    void setOpen(TaskWindow window, bool open);
    bool isOpen(TaskWindow window) const;

    // Hides the flagged windows (they keep their contents) and clears their
    // flags; a window whose flag is false stays as it is, even when visible.
    void hideTaskWindows();

private:
    struct Entry {
        bool open = false;
        std::function<void()> hide;
    };
    Entry& entry(TaskWindow window) { return m_entries[static_cast<size_t>(window)]; }
    const Entry& entry(TaskWindow window) const { return m_entries[static_cast<size_t>(window)]; }

    std::array<Entry, TaskWindowCount> m_entries{};
};

} // namespace zifran
