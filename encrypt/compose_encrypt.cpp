#include "encrypt/compose_encrypt.h"

#include "core/program_files.h"
#include "launch/clipboard_bridge.h"
#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "platform/words.h"

namespace zifran {

namespace {

constexpr const char* kTitle = "Datei verschlüsseln";

char methodLetter(int method)
{
    switch (method) {
    case 1: return 'c';
    case 2: return 't';
    // Method 0 and any number other than 1 and 2 end up here.
    default: return 'e';
    }
}

std::vector<std::string> splitAtBlanks(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each single blank divides, so "anna bert" gives two lines and a text without blanks gives
    // one.
    for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        lines.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool isTransferFile(const std::string& fileName, const std::string& programDir)
{
    const std::optional<std::string> file = fs::resolve(fileName);
    const std::optional<std::string> transfer = fs::resolve(TransferFilePath(programDir));
    return file && transfer && *file == *transfer;
}

} // namespace

std::string RecipientsFilePath(const std::string& programDir)
{
    return file::InProgramDir(programDir, file::RecipientsList);
}

EncryptCommand ComposeEncryptArguments(const EncryptChoices& choices, int wipeFiles, int recipientList,
                                       const std::string& programDir)
{
    // The letters keep this order: method 1 with sign and armor gives -csa.
    std::string option = "-";
    option += methodLetter(choices.method);
    if (choices.sign)
        option += 's';
    if (choices.armor)
        option += 'a';
    if (choices.wipe)
        option += 'w';
    if (wipeFiles != 0)
        option += 'w';

    EncryptCommand command;
    command.arguments = option + " " + quoteIfBlank(choices.fileName);
    if (!choices.recipientsEnabled)
        return command;
    // Trailing blanks go first, so "anna " counts as one recipient and does not call for a list.
    const size_t last = choices.recipients.find_last_not_of(' ');
    const std::string trimmed = last == std::string::npos ? std::string() : choices.recipients.substr(0, last + 1);
    if (trimmed.find(' ') != std::string::npos && recipientList == -1) {
        command.usesRecipientsFile = true;
        command.recipientsFile = splitAtBlanks(trimmed);
        // The prefix -@ is quoted together with the path, so that both stay one word.
        command.arguments += " " + quoteIfBlank("-@" + RecipientsFilePath(programDir));
    } else {
        command.arguments += " " + choices.recipients;
    }
    return command;
}

EncryptionOutcome RunEncryption(Desktop& desktop, const Settings& settings, CommandHandover& handover,
                                const std::string& programDir, const EncryptChoices& choices, HandoverMode mode,
                                Desktop::ProgramEnded ended)
{
    // "~/brief.txt" as a shell reads it; the messages name the file as typed.
    const std::string file = fs::expandHome(choices.fileName, desktop);
    if (!FileMatches(file)) {
        desktop.messageBox("Die Datei " + choices.fileName + " wurde nicht gefunden.\r\nBitte Angaben überprüfen.",
                           box::Exclamation, kTitle);
        return EncryptionOutcome::FileNotFound;
    }
    // PGP runs in its own directory: it gets the file checked here, and the
    // list written here, by their full names.
    EncryptChoices checked = choices;
    checked.fileName = fs::absolute(file);
    const std::string listDir = fs::absolute(programDir);
    const EncryptCommand command = ComposeEncryptArguments(checked, settings.read(setting::WipeFiles),
                                                           settings.read(setting::RecipientsList), listDir);

    // Words past the ninth never reach PGP: the file would be encrypted for
    // fewer recipients than asked, without a word about it.
    const size_t words = splitWords(command.arguments).size();
    if (words > MaxPgpWords) {
        desktop.messageBox("Der PGP-Befehl hätte " + std::to_string(words) +
                               " Wörter, PGP erhält aber höchstens neun; Empfänger gingen verloren.\r\n"
                               "Bitte weniger Empfänger angeben oder in den Grundeinstellungen die "
                               "Empfängerliste einschalten.",
                           box::Exclamation, kTitle);
        return EncryptionOutcome::TooManyWords;
    }

    // PGP must never read a missing or stale list.
    if (command.usesRecipientsFile) {
        const std::string path = RecipientsFilePath(listDir);
        // The recipients are nobody else's business.
        const std::string error = fs::writeLines(path, command.recipientsFile, 0600);
        if (!error.empty()) {
            desktop.messageBox("Die Empfängerliste " + path + " konnte nicht geschrieben werden:\r\n" + error +
                                   "\r\nDie Datei wird nicht verschlüsselt.",
                               box::Exclamation, kTitle);
            return EncryptionOutcome::RecipientsFileNotWritten;
        }
    }
    // Zifran's own result of the clipboard's text: PGP would ask whether to
    // write over the last one, and a No sends the new one elsewhere. Its text
    // went into the clipboard after that run.
    if (isTransferFile(checked.fileName, listDir) && (checked.armor || checked.method == 2))
        fs::remove(TransferResultPath(listDir));
    handover.handOver(mode, command.arguments, std::move(ended));
    return EncryptionOutcome::HandedOver;
}

} // namespace zifran
