/*
 * Picks the folder a file dialog opens in.
 */
#include "platform/dialog_folder.h"

namespace zifran {

std::string dialogStartFolder(const std::string& requested, const DialogFolders& folders,
                              const std::function<bool(const std::string&)>& isDirectory)
{
    // Returned without asking isDirectory; only the fallbacks are tested.
    if (!requested.empty())
        return requested;
    // The list order is the preference.
    for (const std::string* folder : {&folders.lastChosen, &folders.documents, &folders.home})
        if (!folder->empty() && isDirectory(*folder))
            return *folder;
    return {};
}

} // namespace zifran
