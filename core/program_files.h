#pragma once

#include <string>

// The files the program keeps in its own directory, named once.
namespace zifran::file {

inline constexpr const char* Settings = "zifran.ini";
inline constexpr const char* Help = "zifran.hlp";
// Every PGP command runs through this batch file.
inline constexpr const char* PgpBatch = "dospgp.bat";
// Writes the listing of a ring: name.pgp to name + ListingExtension.
inline constexpr const char* ListingBatch = "keyliste.bat";
inline constexpr const char* ListingExtension = ".key";
// Beside each listing: which ring, in which state, it was made from.
inline constexpr const char* ListingSourceExtension = ".key.ring";
// Transfer files: they hold plain text and are deleted on quitting.
inline constexpr const char* RecipientsList = "empfang.lst";
inline constexpr const char* ClipboardText = "ablage.txt";
// PGP's armoured result for ablage.txt. Clear-signed it is the plain text
// itself; encrypted or signed, its text is in the clipboard by the time
// Zifran ends. The binary ablage.pgp holds no plain text and stays.
inline constexpr const char* ClipboardResult = "ablage.asc";

// programDir ends in a separator.
inline std::string InProgramDir(const std::string& programDir, const char* name)
{
    return programDir + name;
}

} // namespace zifran::file
