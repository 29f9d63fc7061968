/*
 * Turns a directory setting into a file dialog's starting place, or stops the dialog with a
 * message.
 */
#include "core/stored_directory.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>

namespace zifran {

bool StartInStoredDirectory(Desktop& desktop, const std::string& stored, FileDialogRequest& request)
{
    const std::string dir = text::trimLeft(stored);
    if (dir.empty())
        return true;
    if (!fs::isDirectory(dir)) {
        desktop.messageBox(std::string(std::strerror(ENOENT)) + " " + std::to_string(ENOENT), box::Plain, {});
        return false;
    }
    // When resolve gives no value, the trimmed text itself is used.
    request.initialDir = fs::resolve(dir).value_or(dir);
    return true;
}

} // namespace zifran
