#pragma once

// PGP 2.6's text-mode conversion (CHARSET in config.txt, +charset=…): the
// text of a text-mode literal packet is Latin-1; a text in the local
// character set is converted on the way in and back on the way out. Only
// bytes 0x80–0xFF change; line ends are not touched here.
#include <optional>
#include <string>
#include <string_view>

namespace zifran::pgp2 {

enum class Charset {
    NoConv, // nothing converted (PGP 2.6's default)
    Latin1, // the local set is Latin-1 already
    Cp850,  // the DOS code page 850
    Ascii,  // 7 bits: Latin-1 letters lose their accents on the way out
};

// The set a CHARSET value names, without regard to case; nothing for a
// name this code does not know (PGP 2.6 converts nothing for those).
std::optional<Charset> CharsetNamed(std::string_view name);

// The name PGP 2.6 writes in a clear signature's "Charset:" line.
std::string_view CharsetName(Charset charset);

// Local text to the Latin-1 of a literal packet.
std::string ToLiteralText(std::string_view local, Charset charset);

// A literal packet's Latin-1 text to the local set.
std::string FromLiteralText(std::string_view literal, Charset charset);

} // namespace zifran::pgp2
