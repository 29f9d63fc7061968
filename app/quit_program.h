#pragma once

#include <string>

namespace zifran {

// Removes the transfer files of a session; batch files and listings stay.
// Files that cannot be deleted are left alone.
void DeleteTransferFiles(const std::string& programDir);

} // namespace zifran
