/*
 * Works out file names by string handling alone, without looking at the file system. The functions
 * that replace, drop or append an extension share one test for where it starts, so they agree on
 * which names have one. RecoveredName works from a name stored in the data and falls back to the
 * plain decrypted name when that one is unusable.
 */
#include "tools/pgp/output_names.h"

namespace zifran::standin {

namespace {

// Position of the extension's dot in path, or npos.
std::size_t extensionDot(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A dot at or before the start of the name belongs to a directory or a dot file: in "a.b/file"
    // the dot is at 1 and the name starts at 4, so there is no extension.
    if (dot == std::string::npos || dot <= nameStart)
        return std::string::npos;
    return dot;
}

} // namespace

bool HasExtension(const std::string& path)
{
    return extensionDot(path) != std::string::npos;
}

std::string WithoutExtension(const std::string& path)
{
    const std::size_t dot = extensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string EncryptedName(const std::string& input, bool armor)
{
    return WithoutExtension(input) + (armor ? ".asc" : ".pgp");
}

std::string SignatureName(const std::string& input, bool armor)
{
    return WithoutExtension(input) + (armor ? ".asc" : ".sig");
}

std::vector<std::string> DecryptInputCandidates(const std::string& input)
{
    std::vector<std::string> names{input};
    if (!HasExtension(input))
        for (const char* ext : {".asc", ".pgp", ".sig"})
            names.push_back(input + ext);
    return names;
}

std::string DecryptedName(const std::string& input)
{
    return WithoutExtension(input);
}

std::string RecoveredName(const std::string& input, const std::string& storedName)
{
    const std::size_t slash = storedName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? storedName : storedName.substr(slash + 1);
    bool usable = !name.empty() && name != "." && name != ".." && name != "_CONSOLE";
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7F)
            usable = false;
    if (!usable)
        return DecryptedName(input);
    // The separator stays with the directory: input "in/msg.pgp" and name "a.txt" give "in/a.txt".
    const std::size_t inputSlash = input.find_last_of("/\\");
    return (inputSlash == std::string::npos ? std::string() : input.substr(0, inputSlash + 1)) + name;
}

std::string KeyFileName(const std::string& file, bool armor)
{
    return HasExtension(file) ? file : file + (armor ? ".asc" : ".pgp");
}

} // namespace zifran::standin
