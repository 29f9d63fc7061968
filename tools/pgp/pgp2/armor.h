#pragma once

// PGP 2.6's ASCII armour, one block or split into parts: NAME.as1, NAME.as2, …
// (NAME.a01, NAME.a02, … from ten parts on), each part a block of its own
// ("-----BEGIN PGP MESSAGE, PART 01/03-----") with its own CRC-24 over the
// bytes it carries. Plain functions over text; the caller reads the files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zifran::pgp2 {

enum class ArmorError {
    None,
    NoArmor,     // no BEGIN line (a clear-signed text's own BEGIN line does not count)
    NoEnd,       // the END line is missing: the text is cut
    BadLine,     // a line of the body that is not base64
    BadChecksum, // the "=" line's CRC-24 differs from the bytes'
    MissingPart, // a part's file cannot be read, or holds no such part
    WrongPart,   // a part numbered or counted other than expected
};

struct ArmorBlock {
    std::string title;   // "PGP MESSAGE", "PGP SIGNATURE", …, without ", PART nn/mm"
    int part = 0;        // 1-based; 0 for a block not split
    int parts = 0;       // 0 for a block not split
    std::string data;    // the decoded bytes
    std::size_t end = 0; // the offset in the text just after the END line
};

struct ArmorRead {
    ArmorError error = ArmorError::None;
    ArmorBlock block; // the block when error is None
};

// The OpenPGP CRC-24 of bytes.
std::uint32_t Crc24(std::string_view bytes);

// The first armour block in text at or after `from`. Lines may end in CR LF
// and carry trailing blanks (mail does that); a missing "=" line is accepted,
// as PGP 2.6 accepts it, a wrong one is not.
ArmorRead ReadArmor(std::string_view text, std::size_t from = 0);

// The file name of part `number` of a message in `parts` parts, beside the
// first part's file `firstName` (which ends in ".as1" or ".a01"); empty when
// firstName is not a first part's name.
std::string PartFileName(std::string_view firstName, int number, int parts);

struct JoinedArmor {
    ArmorError error = ArmorError::None;
    std::string title;
    std::string data;     // all parts' bytes, in order
    int part = 0;         // the part that failed (1-based), when error is set
    std::string partFile; // the file that part was looked for in
};

// Reads a message that may be split: `text` is the content of `name`. A
// block not split is returned as it is. Part 1 says how many parts there
// are; each following part is taken from the rest of `text` when it is there
// (all parts pasted into one mail), else from the file PartFileName names,
// through `readFile` (nothing: it cannot be read).
JoinedArmor JoinArmorParts(std::string_view name, std::string_view text,
                           const std::function<std::optional<std::string>(const std::string&)>& readFile);

// `data` armoured as one block with that title, 64 characters a line and
// the CRC-24 line, for handing a joined message on as armour.
std::string WriteArmor(std::string_view data, std::string_view title);

} // namespace zifran::pgp2
