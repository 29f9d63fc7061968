#pragma once

#include "core/settings.h"
#include "pgp/runner.h"
#include "platform/desktop.h"

#include <string>
#include <vector>

namespace zifran {

// The encryption window's state as the command needs it.
struct EncryptChoices {
    std::string fileName;   // as typed
    int method = 0;         // 0 RSA, 1 IDEA (conventional), 2 clear-signed text
    bool sign = false;      // "mit Signatur"
    bool armor = false;     // "ASCII Armor Datei"
    bool wipe = false;      // "Klartext löschen (Wipe Files)"
    std::string recipients; // as typed
    bool recipientsEnabled = true;
};

struct EncryptCommand {
    std::string arguments;
    // Several recipients go through empfang.lst: its lines, in order.
    bool usesRecipientsFile = false;
    std::vector<std::string> recipientsFile;
};

// ProgramDir + "empfang.lst".
std::string RecipientsFilePath(const std::string& programDir);

// The PGP arguments for the choices. `wipeFiles` and `recipientList` are the
// stored "Wipe Files" and "Empfängerliste" values. Paths with a blank are
// quoted; everything else stays exactly as typed.
EncryptCommand ComposeEncryptArguments(const EncryptChoices& choices, int wipeFiles, int recipientList,
                                       const std::string& programDir);

// What became of a request; the window moves the focus after a refusal.
enum class EncryptionOutcome { HandedOver, FileNotFound, TooManyWords, RecipientsFileNotWritten };

// Checks the file, composes, writes empfang.lst when needed and hands the
// arguments over in `mode`. Every refusal has told the user why, and nothing
// runs after one. In mode Run, `ended` hears how the
// console ended.
EncryptionOutcome RunEncryption(Desktop& desktop, const Settings& settings, CommandHandover& handover,
                                const std::string& programDir, const EncryptChoices& choices, HandoverMode mode,
                                Desktop::ProgramEnded ended = {});

// dospgp.bat hands PGP no more than nine words.
inline constexpr size_t MaxPgpWords = 9;

} // namespace zifran
