#pragma once

#include "core/help_topics.h"
#include "platform/desktop.h"

#include <string>

namespace zifran {

// Opens the help file: -2 keyword search, -1 help on help, 0 the index,
// above 0 the topic with that context number. Values below -2 do nothing.
void ShowHelp(Desktop& desktop, const std::string& helpFile, Topic topic);

} // namespace zifran
