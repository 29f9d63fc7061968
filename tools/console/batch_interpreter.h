#pragma once

#include <string>
#include <vector>

// The console: runs our .bat files line by line as the DOS window did.
namespace zifran::console {

// %0 to %9 replaced by the parameters (missing ones by nothing), "%%" by "%".
// A parameter holding a blank is put in double quotes so it stays one word.
std::string substituteParameters(const std::string& line, const std::vector<std::string>& parameters);

// A program line cut at its first ">" outside double quotes.
struct ProgramLine {
    std::string command;
    bool redirected = false;
    bool append = false;   // ">>"
    std::string target;    // the text after ">" or ">>", untrimmed
};

ProgramLine splitRedirect(const std::string& line);

class BatchInterpreter {
public:
    // parameters[0] is the batch file as named (%0), then up to nine more.
    explicit BatchInterpreter(std::vector<std::string> parameters);

    void run(const std::vector<std::string>& lines);
    void runLine(const std::string& line);

private:
    void echoCommand(const std::string& rest);
    void changeDirectory(const std::string& rest);
    void pause();
    void runProgram(const std::string& line);

    std::vector<std::string> m_parameters;
    bool m_echo = true;
};

// The whole program: argv is BATCHFILE PARAM...; returns the exit code.
int runConsole(int argc, char** argv);

} // namespace zifran::console
