#pragma once

#include <string>
#include <string_view>

// Text from a key ring or the command line as the terminal may be given it:
// no byte of it ends a line or reaches the terminal as a control.
namespace zifran::standin {

// A user ID for a listing or a message. Control bytes (0x00-0x1F, 0x7F) are
// shown as \xHH, and so are 0x80-0x9F in a user ID that is not UTF-8 (C1
// controls to an 8-bit terminal); in UTF-8 the C1 controls U+0080-U+009F,
// the bidirectional marks, embeddings and isolates and the line and
// paragraph separators as \uHHHH; a backslash as \\, so that every escape
// reads back one way.
std::string ShownUserId(std::string_view raw);

// Any other text in a message (file names, arguments): escaped the same way,
// but backslashes stay as they are.
std::string ShownText(std::string_view raw);

// Each line that would not fit `columns` terminal columns cut to fit, with
// "..." at its end, so that a terminal never wraps it: a user ID stays on its
// key's line, and no part of it starts a line of its own.
std::string FitToWidth(std::string_view lines, std::size_t columns);

} // namespace zifran::standin
