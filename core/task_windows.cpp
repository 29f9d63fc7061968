#include "core/task_windows.h"

namespace zifran {

void TaskWindows::registerWindow(TaskWindow window, std::function<void()> hide)
{
    entry(window).hide = std::move(hide);
}

void TaskWindows::setOpen(TaskWindow window, bool open)
{
    entry(window).open = open;
}

bool TaskWindows::isOpen(TaskWindow window) const
{
    return entry(window).open;
}

void TaskWindows::hideTaskWindows()
{
    for (Entry& e : m_entries) {
        if (!e.open)
            continue;
        // Cleared first: hiding may run the window's own close path, which
        // clears the flag too.
        e.open = false;
        if (e.hide)
            e.hide();
    }
}

} // namespace zifran
