#include "app/quit_program.h"

#include "platform/file_system.h"

namespace zifran {

void DeleteTransferFiles(const std::string& programDir)
{
    for (const char* name : {"empfang.lst", "ablage.txt"})
        if (fs::exists(programDir + name))
            fs::remove(programDir + name);
}

} // namespace zifran
