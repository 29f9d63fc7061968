#pragma once

#include "platform/desktop.h"

#include <optional>
#include <string>

namespace zifran {

// ProgramDir + "ablage.txt": where clipboard text waits to be encrypted.
std::string TransferFilePath(const std::string& programDir);

struct ClipboardToFileResult {
    enum class Outcome { Written, NoText, NotWritten };
    Outcome outcome = Outcome::NoText;
    std::string error; // NotWritten: the system's error text
    bool written() const { return outcome == Outcome::Written; }
};

// Writes the clipboard's text, its line ends made CR LF, and one CR LF into
// the transfer file, which only its owner may read (it holds plain text),
// replacing any earlier one whole.
// Text of blanks only counts as no text. Shows no message.
ClipboardToFileResult ClipboardToFile(Desktop& desktop, const std::string& programDir);

// Puts the text of the file named by `target` (a name or a pattern) into the
// clipboard; shows its own messages and leaves the clipboard as it was on any
// failure. True when the clipboard was filled.
bool FileToClipboard(Desktop& desktop, const std::string& target);

// The pieces, for tests: the bytes of the transfer file for a clipboard text,
// whether a clipboard text counts as text, and the clipboard text made from a
// file's bytes (UTF-8, else Windows-1252; nothing when they hold a NUL byte).
std::string TransferFileBytes(const std::string& clipboardText);
bool ClipboardHoldsText(const std::string& clipboardText);
std::optional<std::string> ClipboardTextFromFile(const std::string& bytes);

// ProgramDir + "ablage.asc": where PGP writes the armoured result for the
// transfer file, encrypted or clear-signed. A transfer file too: private,
// and deleted with ablage.txt.
std::string TransferResultPath(const std::string& programDir);

// Which file stood at a path, so that an old result is never taken for the
// result of a later run (a refused overwrite leaves the old one).
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampFile(const std::string& path);

// Puts PGP's armoured result into the clipboard once the console has ended,
// only when it ended well and the result is new and whole: from its BEGIN
// line to the END line of its kind. Anything else leaves the clipboard as it was.
// The result is made private (0600) in every case.
enum class ArmourKind { Message, SignedText };
enum class ResultCopy { Copied, PgpFailed, NoNewResult, Incomplete };
ResultCopy ArmouredResultToClipboard(Desktop& desktop, const std::string& resultPath, const FileStamp& before,
                                     int consoleStatus, ArmourKind kind);
// The same test on the text of the result, for tests and the fuzz target.
bool IsWholeArmour(const std::string& text, ArmourKind kind);

// Replaces `path` with `content` atomically, mode 0600 whatever the old
// file's mode was. An error text, empty on success.
std::string WritePrivateFile(const std::string& path, const std::string& content);

} // namespace zifran
