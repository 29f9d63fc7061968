// The console's batch interpreter on hostile batch files and parameters.
// Input: the first line holds the parameters (%0 to %9) separated by tabs,
// the other lines are the batch file. Nothing is run and nothing written:
// programs, directory changes, redirects and pauses are only checked.
#include "fuzzing/fuzz_support.h"
#include "tools/console/batch_interpreter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using zifran::fuzz::check;

class RecordingInterpreter : public zifran::console::BatchInterpreter {
public:
    using BatchInterpreter::BatchInterpreter;

protected:
    bool enterDirectory(const std::string& dir) override
    {
        check(!dir.empty(), "cd to an empty directory name");
        return true;
    }
    void pause() override {}
    int openOutput(const std::string& target, bool) override
    {
        check(!target.empty(), "redirect to an empty file name");
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    int startProgram(const std::vector<std::string>& argv, int) override
    {
        check(!argv.empty() && !argv.front().empty(), "a program without a name");
        return argv.front().size() % 3 == 0 ? ENOENT : 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // PATH is a small directory of programs that are never run: looking
    // through /usr/bin for every line would be most of the work.
    static std::string dir = "/tmp/zifran-fuzz-bat-XXXXXX";
    if (!::mkdtemp(dir.data()))
        std::abort();
    for (const char* name : {"pgp.exe", "args", "PROG.EXE"}) {
        const int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        if (fd >= 0)
            ::close(fd);
    }
    ::setenv("PATH", dir.c_str(), 1);
    std::atexit([] {
        for (const char* name : {"pgp.exe", "args", "PROG.EXE"})
            ::unlink((dir + "/" + name).c_str());
        ::rmdir(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines = zifran::fuzz::splitAt(zifran::fuzz::bytes(data, size), '\n');
    std::vector<std::string> parameters = zifran::fuzz::splitAt(lines.front(), '\t');
    lines.erase(lines.begin());
    if (parameters.size() > 10)
        parameters.resize(10);
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    RecordingInterpreter interpreter(parameters);
    for (const std::string& line : lines)
        interpreter.runLine(line);
    return 0;
}
