/*
 * Maps a topic number to a help command of the desktop. Only the last branch passes the number on;
 * the special commands send 0 as data.
 */
#include "core/help.h"

namespace zifran {

void ShowHelp(Desktop& desktop, const std::string& helpFile, Topic topic)
{
    const int context = value(topic);
    if (context == -2)
        desktop.showHelp(helpFile, help::PartialKey, 0);
    else if (context == -1)
        desktop.showHelp(helpFile, help::HelpOnHelp, 0);
    else if (context == 0)
        desktop.showHelp(helpFile, help::Index, 0);
    else if (context > 0)
        desktop.showHelp(helpFile, help::Context, context);
}

} // namespace zifran
