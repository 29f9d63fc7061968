#pragma once

// Running a program from a benchmark as the user would: its own process,
// timed from fork to exit, with its peak memory and CPU time.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zifran::bench {

// The benchmark's own directory in the build tree, where its data is made.
inline std::string BenchDir()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;
    int exitCode = -1;
};

// Runs argv with standard input from the file (/dev/null), output to the
// file and errors to /dev/null, in `cwd`, with PGPPATH set; waits and measures.
inline Run RunProgram(const std::vector<std::string>& argv, const std::string& cwd, const std::string& pgpPath,
                      const std::string& output = "/dev/null", const std::string& input = "/dev/null")
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PGPPATH=", 0) != 0 && std::string(*e).rfind("LC_ALL=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("PGPPATH=" + pgpPath);
    env.push_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp, args;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = argv;
    for (std::string& s : a)
        args.push_back(s.data());
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of the ratios of runs made side by side: the machine's speed
// drifts between rounds far more than within one pair.
inline double PairedRatio(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        r.push_back(ours[i] / std::max(theirs[i], 1e-6));
    return Median(r);
}

} // namespace zifran::bench
