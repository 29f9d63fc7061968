#pragma once

#include <string>
#include <string_view>
#include <vector>

// A batch line as the console reads it: parameters put in, the redirect cut off.
namespace zifran::console {

// A batch line with %0 to %9 put in. Each byte knows whether it came from a
// parameter: those bytes are never the line's quotes, blanks or ">", so a
// parameter stays within one word whatever it holds.
struct Expanded {
    std::string text;
    std::vector<bool> fromParameter;

    bool isLine(size_t i, char c) const { return text[i] == c && !fromParameter[i]; }
    // The first of `chars` from `from` on that is the line's own.
    size_t findLine(std::string_view chars, size_t from = 0) const;
    Expanded part(size_t from, size_t count = std::string::npos) const;
    // As the line is shown: each parameter in the form of a composed argument.
    std::string shown() const;
    // A name that takes the rest of the line: the line's blanks around it and
    // the line's quotes go, a parameter's bytes stay.
    std::string name() const;
};

// %0 to %9 replaced by the parameters (missing ones by nothing), "%%" by "%".
Expanded substituteParameters(const std::string& line, const std::vector<std::string>& parameters);

// A program line read from the batch file's own text: its blanks part the
// words (a word in its double quotes may hold blanks; two quotes in quotes
// stand for one), its first ">" outside quotes starts the redirect, and %0 to
// %9 put their parameter into the word they stand in, whole: a parameter is
// never split and its bytes are never the line's quotes, blanks or ">". A
// parameter that is empty and alone makes no word.
struct ProgramLine {
    std::vector<std::string> words;
    // gaps[i]: the line's blanks between words[i] and words[i + 1], so a
    // program's path is joined as the line writes it.
    std::vector<std::string> gaps;
    // How many words at the start hold nothing of a parameter: only these
    // can name the program, so a parameter is always an argument.
    size_t ownWords = 0;
    bool redirected = false;
    bool append = false; // ">>"
    // After ">" or ">>": the rest of the line as a name (Expanded::name).
    std::string target;
};

ProgramLine readProgramLine(const std::string& line, const std::vector<std::string>& parameters);

} // namespace zifran::console
