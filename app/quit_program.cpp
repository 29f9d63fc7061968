#include "app/quit_program.h"

#include "platform/file_system.h"

namespace zifran {

void DeleteTransferFiles(const std::string& programDir)
{
    // A work file left by a killed write holds the same plain text.
    for (const char* name : {"empfang.lst", "ablage.txt"})
        for (const std::string& path : {programDir + name, fs::atomicWorkFile(programDir + name)})
            if (fs::exists(path))
                fs::remove(path);
}

} // namespace zifran
