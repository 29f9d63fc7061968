#pragma once

#include <string>
#include <string_view>

// Text from a key ring or the command line as the terminal may be given it:
// no byte of it ends a line or reaches the terminal as a control.
namespace zifran::standin {

// A user ID for a listing or a message. Control bytes (0x00-0x1F, 0x7F) are
// shown as \xHH, the C1 controls U+0080-U+009F of a UTF-8 user ID as \u00HH,
// and a backslash as \\, so that every escape reads back one way. Bytes
// 0x80-0x9F of a user ID that is not UTF-8 are code page 437 letters and stay.
std::string ShownUserId(std::string_view raw);

// Any other text in a message (file names, arguments): control bytes as
// \xHH, C1 controls of UTF-8 text as \u00HH; backslashes stay as they are.
std::string ShownText(std::string_view raw);

} // namespace zifran::standin
