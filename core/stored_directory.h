#pragma once

#include "platform/desktop.h"

#include <string>

namespace zifran {

// A file dialog opens in the directory a setting holds (written in upper case,
// perhaps after blanks): sets `request.initialDir` to it as it is on disk.
// A stored directory that is gone is told, as the system says it, and false
// returned: no dialog opens then. Nothing stored leaves `initialDir` alone.
bool StartInStoredDirectory(Desktop& desktop, const std::string& stored, FileDialogRequest& request);

} // namespace zifran
