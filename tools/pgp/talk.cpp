/*
 * Words each message and question in the chosen language and passes it to the terminal.
 */
#include "tools/pgp/talk.h"

namespace zifran::standin {

void Talk::say(Msg message, std::initializer_list<std::string> args) const
{
    Terminal::say(Say(message, m_german, args));
}

bool Talk::askYesNo(Msg question, std::initializer_list<std::string> args)
{
    const std::optional<std::string> answer = m_terminal.askLine(Say(question, m_german, args));
    // A wait ended by a signal gives no answer either, and counts as no.
    return answer && IsYes(*answer);
}

std::optional<std::string> Talk::askLine(Msg question)
{
    return m_terminal.askLine(Say(question, m_german));
}

} // namespace zifran::standin
