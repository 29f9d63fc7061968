#include "pgp/pgp_config.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zifran {

namespace {

// config.txt is ASCII where it matters; other bytes (a CP1252 comment) are
// compared as they are and never changed.
std::string asciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string reasonFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "keine Schreibberechtigung";
    case EROFS: return "der Datenträger ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "kein Platz auf dem Datenträger";
    case ENOENT:
    case ENOTDIR: return "das PGP-Verzeichnis fehlt";
    default: return std::string(std::strerror(error)) + " " + std::to_string(error);
    }
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

// The shared writer tells a failure by the system's text for it; the
// reasons the settings dialog shows are ours, in German.
std::string reasonForText(const std::string& text)
{
    for (int error : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EFBIG, ENOENT, ENOTDIR})
        if (text == std::strerror(error))
            return reasonFor(error);
    return text;
}

} // namespace

bool PgpConfigLineHas(const std::string& line, const std::string& key, const std::string& value)
{
    if (!line.empty() && line.front() == '#')
        return false;
    const std::string u = asciiUpper(line);
    return u.find(key + " = " + value) != std::string::npos || u.find(key + "=" + value) != std::string::npos;
}

bool PgpConfigHas(const std::string& pgpDir, const std::string& key, const std::string& value)
{
    const auto lines = fs::readLines(pgpDir + "config.txt");
    if (!lines)
        return false;
    for (const std::string& line : *lines)
        if (PgpConfigLineHas(line, key, value))
            return true;
    return false;
}

std::vector<std::string> RewritePgpConfig(const std::vector<std::string>& lines, const std::string& key,
                                          const std::string& value)
{
    const std::string upperKey = asciiUpper(key);
    const bool removes = upperKey == "LANGUAGE" && value.empty();
    const std::string entry = key + " = " + value;
    std::vector<std::string> out;
    out.reserve(lines.size() + 1);
    bool matched = false;
    for (const std::string& line : lines) {
        // A prefix test: indented lines do not match, longer words do.
        if (asciiUpper(line).compare(0, upperKey.size(), upperKey) == 0) {
            matched = true;
            if (!removes)
                out.push_back(entry);
        } else {
            out.push_back(line);
        }
    }
    // "LANGUAGE =" with nothing after it would only be a line PGP has to
    // make sense of; without any LANGUAGE line PGP speaks English anyway.
    if (!matched && !removes)
        out.push_back(entry);
    return out;
}

std::string PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value)
{
    return detail::PgpConfigSet(pgpDir, key, value, {});
}

std::string detail::PgpConfigSet(const std::string& pgpDir, const std::string& key, const std::string& value,
                                 const std::function<void()>& beforeRename)
{
    if (fs::exists(pgpDir + "temp.$$$"))
        fs::remove(pgpDir + "temp.$$$");

    std::vector<std::string> lines;
    std::string old;
    std::string target;
    bool readOnly = false;
    if (const auto existing = fs::resolve(pgpDir + "config.txt")) {
        target = *existing;
        struct stat st;
        if (::stat(target.c_str(), &st) != 0)
            return reasonFor(errno);
        auto content = fs::readFile(target);
        if (!content)
            return "die Datei kann nicht gelesen werden";
        old = std::move(*content);
        lines = text::splitLines(old);
        // A read-only file is the user's decision, also for root.
        readOnly = (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0;
        // A link stays a link: what it points to is replaced.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    } else {
        target = fs::resolveForWriting(pgpDir + "config.txt");
    }
    const std::vector<std::string> rewritten = RewritePgpConfig(lines, key, value);
    const std::string content = joinLines(rewritten);
    if (content == old)
        return {}; // already so: nothing to write, and no empty file made
    if (readOnly)
        return "die Datei ist schreibgeschützt";
    // PGP's own work name, in the directory of the file replaced.
    fs::AtomicWrite how;
    how.workFile = fs::directoryOf(target) + "config.tmp";
    how.beforeRename = beforeRename;
    const std::string error = fs::writeFileAtomically(target, content, how);
    return error.empty() ? error : reasonForText(error);
}

} // namespace zifran
