#pragma once

// PGP 2.6's clear-signed text, byte for byte both ways. PGP 2.6 writes the
// text as the file has it (dash-escaped), then one line end, then the
// signature; it signs the text's lines with trailing spaces dropped (tabs
// stay), joined by CR LF, with a final CR LF only where the file ends in a
// line end. Reading, the text is everything before the line end that ends
// the text, with trailing spaces dropped. (gpg1 leaves the text's final
// line end out of what it writes and signs, so PGP 2.6 reads the text
// without it, and writes one line end more reading PGP 2.6's.)
#include <optional>
#include <string>
#include <string_view>

namespace zifran::pgp2 {

// What PGP 2.6 signs (signature class 0x01) for a clear-signed local text
// (lines ending in LF or CR LF).
std::string ClearSignedHashText(std::string_view text);

// PGP 2.6's clear-signed message of a local text: the header, the text as
// it is with lines beginning with "-" or "From " escaped by "- ", one line
// end, then `signatureArmor` (the "-----BEGIN PGP SIGNATURE-----" block as
// it is, which may carry its "Charset:" line).
std::string WriteClearSigned(std::string_view text, std::string_view signatureArmor);

struct ClearSigned {
    std::string text;      // the text as PGP 2.6 writes it out: LF line ends, trailing spaces dropped
    std::string hashed;    // what the signature signs (ClearSignedHashText of text)
    std::string signature; // the signature block, from its BEGIN line to the end of its END line
};

// A clear-signed message read as PGP 2.6 reads it; nothing when it is not
// one (no header, no signature block after the text).
std::optional<ClearSigned> ReadClearSigned(std::string_view message);

} // namespace zifran::pgp2
