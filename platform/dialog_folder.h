#pragma once

#include <functional>
#include <string>

namespace zifran {

// The folders a file dialog may open in when its window names none.
struct DialogFolders {
    // Where the user last chose a file in a file dialog of this run.
    std::string lastChosen;
    // The desktop's documents folder (XDG), whether or not it exists.
    std::string documents;
    std::string home;
};

// Where a file dialog opens: the window's `requested` folder when it names
// one, else the first of the last chosen, the documents and the home folder
// that is a directory (`isDirectory`); empty when none is.
std::string dialogStartFolder(const std::string& requested, const DialogFolders& folders,
                              const std::function<bool(const std::string&)>& isDirectory);

} // namespace zifran
