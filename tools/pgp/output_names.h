#pragma once

#include <string>
#include <vector>

// How the old program named the files it wrote. Paths accept "\" and "/";
// the extension is the part of the last path component from its last dot on
// (a leading dot, as in ".profile", starts no extension).
namespace zifran::standin {

bool HasExtension(const std::string& path);
std::string WithoutExtension(const std::string& path);

// NAME.EXT → NAME.asc with armour, else NAME.pgp; a name without extension gets one appended.
std::string EncryptedName(const std::string& input, bool armor);
// A separate signature: NAME.sig, NAME.asc with armour.
std::string SignatureName(const std::string& input, bool armor);

// The files a decryption input may name: itself, and when it has no
// extension, the same name with .asc, .pgp and .sig.
std::vector<std::string> DecryptInputCandidates(const std::string& input);

// NAME.EXT → NAME. A name without extension stays as it is (the overwrite
// question then protects the input).
std::string DecryptedName(const std::string& input);

// -p: the name stored in the file, reduced to its last path component and put
// into the directory of the input. A stored name that gives no usable file
// name (empty, ".", "..", control characters, the eyes-only marker) yields
// the ordinary decrypted name.
std::string RecoveredName(const std::string& input, const std::string& storedName);

// -kx: FILE, with .pgp (.asc with armour) appended when it has no extension.
std::string KeyFileName(const std::string& file, bool armor);

} // namespace zifran::standin
