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

// While no program is stored, starts where a user keeps programs of their
// own: ~/Applications (AppImages) if it exists, else the home folder. The
// system's programs are thousands in /usr/bin and need no choosing there.
FileDialogRequest WordProcessorDialog(const std::string& stored, const std::string& home);

} // namespace zifran
