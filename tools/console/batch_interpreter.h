#pragma once

#include <string>
#include <vector>

// The console: runs our .bat files line by line as the DOS window did.
namespace zifran::console {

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
