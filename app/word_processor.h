#pragma once

#include "core/settings.h"
#include "platform/desktop.h"

namespace zifran {

// Starts the stored word processor, or asks for one when none is stored (the
// choice starts on the next click). Start failures are silent.
void StartWordProcessor(const Settings& settings, Desktop& desktop);

// Asks for the word processor until an existing program file is chosen or
// the user cancels; cancelling keeps the stored value.
void ChooseWordProcessor(const Settings& settings, Desktop& desktop);

// Starts in /usr/bin while no program is stored.
FileDialogRequest WordProcessorDialog(const std::string& stored);

} // namespace zifran
