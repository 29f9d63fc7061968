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
    virtual ~BatchInterpreter() = default;

    void runLine(const std::string& line);
    // The end status of the last program line, as DOS's ERRORLEVEL: its exit
    // code, 128 + the signal that ended it, 1 when it could not run.
    int errorLevel() const { return m_errorLevel; }
    // A name was refused because it matched several spellings: the batch file
    // did not do what it says, whatever the last program's status.
    bool refusedAmbiguousName() const { return m_refusedAmbiguous; }

protected:
    // What a line does outside the console; the fuzz target records these
    // instead of running anything.
    virtual bool enterDirectory(const std::string& dir);
    virtual void pause();
    // A descriptor for the redirect target, or -1 with errno set.
    virtual int openOutput(const std::string& target, bool append);
    // Runs argv (stdout to `out` unless -1) and waits; the errno of a failed start, else 0.
    virtual int startProgram(const std::vector<std::string>& argv, int out);

private:
    void echoCommand(const std::string& rest);
    void changeDirectory(const Expanded& rest);
    // `line` as the batch file writes it, without its "@".
    void runProgram(const std::string& line);
    void refuseAmbiguous(const std::string& message);

    std::vector<std::string> m_parameters;
    bool m_echo = true;
    int m_errorLevel = 0;
    bool m_refusedAmbiguous = false;

protected:
    // Set by startProgram for the program it waited for.
    int m_programStatus = 0;
};

} // namespace zifran::console
