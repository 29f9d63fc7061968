#include "app/quit_program.h"

#include "launch/clipboard_bridge.h"
#include "encrypt/compose_encrypt.h"
#include "platform/file_system.h"

namespace zifran {

void DeleteTransferFiles(const std::string& programDir)
{
    // A work file left by a killed write holds the same plain text.
    for (const std::string& file : {RecipientsFilePath(programDir), TransferFilePath(programDir)})
        for (const std::string& path : {file, fs::atomicWorkFile(file)})
            if (fs::exists(path))
                fs::remove(path);
    // PGP writes the result itself, through work files of its own.
    if (const std::string result = TransferResultPath(programDir); fs::exists(result))
        fs::remove(result);
}

} // namespace zifran
