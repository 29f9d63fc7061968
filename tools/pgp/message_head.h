#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

// What the packets at the start of a message tell before gpg1 reads it.
namespace zifran::standin {

// The long key IDs (16 hex digits) a message is encrypted to, from the
// public-key packets before its data; none for a message that is only signed
// or conventionally encrypted. `head` is the file's start, binary or
// armoured. nullopt when the packets cannot be followed to the data within
// `head`: the caller cannot know the recipients then.
std::optional<std::set<std::string>> MessageRecipients(std::string_view head);

} // namespace zifran::standin
