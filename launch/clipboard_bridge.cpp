/*
 * Moves text between the clipboard and files. On the way out, ClipboardToFile turns the
 * clipboard's text into CR LF lines and replaces the transfer file. On the way back,
 * FileToClipboard and ArmouredResultToClipboard read a file with readWhole and convert it with
 * ClipboardTextFromFile; the second also asks IsWholeArmour, and needs a stamp that StampFile took
 * before PGP ran. The two conversions are a pair: one adds a final CR LF, the other drops it. The
 * clipboard is set as the last step, after the checks.
 */
#include "launch/clipboard_bridge.h"

#include "core/program_files.h"
#include "launch/file_launcher.h"
#include "platform/file_system.h"
#include "platform/text.h"

#include <cerrno>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran {

namespace {

constexpr const char* kTitle = "Zwischenablage";

// The whole file, or the errno that stopped the read.
struct ReadResult {
    std::string bytes;
    int error = 0;
};

// Each errno is stored before close, which could change it. When error is set, bytes may hold the
// first part of the file, so callers test error before they use it.
ReadResult readWhole(const std::string& target)
{
    ReadResult r;
    const std::string path = fs::resolve(target).value_or(fs::normalizeSeparators(target));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // A directory can be opened for reading, so it is turned away here and not by the open
        // above.
        r.error = EISDIR;
    } else {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                r.error = errno;
            // A count of 0 is the end of the file and leaves error at 0.
            if (n <= 0)
                break;
            r.bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return r;
}

} // namespace

std::string TransferFilePath(const std::string& programDir)
{
    return file::InProgramDir(programDir, file::ClipboardText);
}

std::string TransferFileBytes(const std::string& clipboardText)
{
    // Every line ends in CR LF, whichever line end the other program used.
    std::string out;
    // Room for about one added byte in 16; a text with many short lines only makes the string grow
    // again.
    out.reserve(clipboardText.size() + clipboardText.size() / 16 + 2);
    for (size_t i = 0; i < clipboardText.size(); ++i) {
        const char c = clipboardText[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // The LF of a CR LF pair is skipped, or the pair would become two line ends. "a", LF,
            // "b", CR LF, "c" comes out as three lines, each with one CR LF.
            if (c == '\r' && i + 1 < clipboardText.size() && clipboardText[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out + "\r\n";
}

bool ClipboardHoldsText(const std::string& clipboardText)
{
    // Only the space character is passed over: a single tab or line end counts as text, an empty
    // string does not.
    return clipboardText.find_first_not_of(' ') != std::string::npos;
}

std::optional<std::string> ClipboardTextFromFile(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    // The system's own texts are code page 1252; a file that is not UTF-8 is one of them.
    if (!text::isValidUtf8(bytes))
        return ClipboardTextFromFile(text::cp1252ToUtf8(bytes));
    // Line by line, each line given back with CR LF; then one final CR LF goes.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    size_t start = 0;
    while (start < bytes.size()) {
        // A last line without LF ends at the end of the bytes; start then becomes size + 1 and the
        // loop stops.
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        size_t lineEnd = end;
        if (lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        out.append(bytes, start, lineEnd - start);
        out += "\r\n";
        start = end + 1;
    }
    // Takes back the CR LF that TransferFileBytes adds: "a", CR LF, "b", CR LF gives "a", CR LF,
    // "b". An empty file leaves out empty, and the test keeps the subtraction from wrapping below
    // 0.
    if (out.size() >= 2)
        out.resize(out.size() - 2);
    return out;
}

std::string TransferResultPath(const std::string& programDir)
{
    return file::InProgramDir(programDir, file::ClipboardResult);
}

// When stat fails, the stamp keeps its defaults with exists false, so two stamps of an absent file
// are equal.
FileStamp StampFile(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    const std::string real = fs::resolve(path).value_or(path);
    if (::stat(real.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    stamp.ctimeSec = st.st_ctim.tv_sec;
    stamp.ctimeNsec = st.st_ctim.tv_nsec;
    return stamp;
}

bool IsWholeArmour(const std::string& text, ArmourKind kind)
{
    const char* const begin =
        kind == ArmourKind::Message ? "-----BEGIN PGP MESSAGE-----" : "-----BEGIN PGP SIGNED MESSAGE-----";
    const char* const end = kind == ArmourKind::Message ? "-----END PGP MESSAGE-----" : "-----END PGP SIGNATURE-----";
    std::vector<std::string> lines;
    for (std::string line : text::split(text, '\n')) {
        // PGP pads no armour line; blanks at the end come from a mail program.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // Empty lines are dropped, so those before the BEGIN line or after the END line do no
        // harm. What stands between the two lines is not looked at.
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    // The size test comes first because front and back need at least one line.
    return lines.size() >= 2 && lines.front() == begin && lines.back() == end;
}

ResultCopy ArmouredResultToClipboard(Desktop& desktop, const std::string& resultPath, const FileStamp& before,
                                     int consoleStatus, ArmourKind kind)
{
    // Whatever mode PGP gave it: a clear-signed result is the plain text.
    fs::makePrivate(resultPath);
    if (consoleStatus != 0)
        return ResultCopy::PgpFailed;
    const FileStamp now = StampFile(resultPath);
    if (!now.exists || now == before)
        return ResultCopy::NoNewResult;
    const ReadResult read = readWhole(resultPath);
    if (read.error != 0)
        return ResultCopy::NoNewResult;
    const std::optional<std::string> clip = ClipboardTextFromFile(read.bytes);
    // No text at all (a NUL byte in the file) and a wrong first or last line are reported alike.
    if (!clip || !IsWholeArmour(*clip, kind))
        return ResultCopy::Incomplete;
    desktop.setClipboardText(*clip);
    return ResultCopy::Copied;
}

std::string WritePrivateFile(const std::string& path, const std::string& content)
{
    return fs::writeFileAtomically(path, content, 0600);
}

ClipboardToFileResult ClipboardToFile(Desktop& desktop, const std::string& programDir)
{
    const std::string clip = desktop.clipboardText();
    // The default outcome is NoText, and an earlier transfer file stays untouched.
    if (!ClipboardHoldsText(clip))
        return {};
    const std::string path = fs::resolveForWriting(TransferFilePath(programDir));
    // An empty path means that several files differ only in letter case, so none is picked.
    if (path.empty())
        return {ClipboardToFileResult::Outcome::NotWritten,
                "Der Dateiname ist ohne Rücksicht auf die Schreibweise mehrdeutig."};
    std::string error = WritePrivateFile(path, TransferFileBytes(clip));
    if (!error.empty())
        return {ClipboardToFileResult::Outcome::NotWritten, std::move(error)};
    return {ClipboardToFileResult::Outcome::Written, {}};
}

bool FileToClipboard(Desktop& desktop, const std::string& target)
{
    if (target.empty()) {
        desktop.messageBox("Bitte geben Sie die Zieldatei an.", box::Exclamation, kTitle);
        return false;
    }
    if (!FileMatches(target)) {
        desktop.messageBox("Die Zieldatei " + target + " existiert nicht.", box::Exclamation, kTitle);
        return false;
    }
    const ReadResult read = readWhole(target);
    std::optional<std::string> clip;
    int error = read.error;
    if (error == 0) {
        clip = ClipboardTextFromFile(read.bytes);
        // A NUL byte sets no errno; EILSEQ stands in for it, so that both kinds of failure share
        // the message below.
        if (!clip)
            error = EILSEQ;
    }
    if (error != 0) {
        desktop.messageBox("Fehler beim kopieren des Textes in die Zwischenablage. Eventuell handelt es sich nicht um "
                           "eine Textdatei.\r\n" +
                               std::string(std::strerror(error)) + "(" + std::to_string(error) + ")",
                           box::Exclamation, kTitle);
        return false;
    }
    // With error at 0, clip is sure to hold a value; an empty file gives an empty text and still
    // counts as success.
    desktop.setClipboardText(*clip);
    return true;
}

} // namespace zifran
