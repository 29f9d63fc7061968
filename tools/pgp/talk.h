#pragma once

#include "tools/pgp/messages.h"
#include "tools/pgp/terminal.h"

#include <initializer_list>
#include <optional>
#include <string>

namespace zifran::standin {

// The stand-in's side of the talk on the terminal, in the language of the settings.
class Talk {
public:
    explicit Talk(bool german) : m_german(german) {}
    Talk(const Talk&) = delete;
    Talk& operator=(const Talk&) = delete;

    bool german() const { return m_german; }
    Terminal& terminal() { return m_terminal; }
    void say(Msg message, std::initializer_list<std::string> args = {}) const;
    // A yes/no question; end of input counts as no.
    bool askYesNo(Msg question, std::initializer_list<std::string> args = {});
    // The line typed after the question; nullopt at end of input.
    std::optional<std::string> askLine(Msg question);

private:
    bool m_german;
    Terminal m_terminal;
};

} // namespace zifran::standin
