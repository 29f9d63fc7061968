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

// Replaces `path` with `content` atomically, mode 0600 whatever the old
// file's mode was. An error text, empty on success.
std::string WritePrivateFile(const std::string& path, const std::string& content);

} // namespace zifran
