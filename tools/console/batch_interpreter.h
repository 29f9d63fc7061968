#pragma once

#include <string>
#include <vector>

// The console: runs our .bat files line by line as the DOS window did.
namespace zifran::console {

struct Expanded;

class BatchInterpreter {
public:
    // parameters[0] is the batch file as named (%0), then up to nine more.
    explicit BatchInterpreter(std::vector<std::string> parameters);

    void runLine(const std::string& line);

private:
    void echoCommand(const std::string& rest);
    void changeDirectory(const Expanded& rest);
    void pause();
    void runProgram(const Expanded& line);

    std::vector<std::string> m_parameters;
    bool m_echo = true;
};

// The whole program: argv is [--utf8] BATCHFILE PARAM...; returns the exit code.
int runConsole(int argc, char** argv);

} // namespace zifran::console
