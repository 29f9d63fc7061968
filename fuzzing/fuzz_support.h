#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Provided by the sanitizer runtime, when there is one.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

// Helpers shared by the fuzz targets.
namespace zifran::fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Lines split at LF, each without its LF (the last one may be empty).
inline std::vector<std::string> splitAt(std::string_view s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(separator, start);
        parts.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// A broken promise of the code under test: report it and abort, so that
// libFuzzer keeps the input. The sanitizer's summary line still reaches the
// log when ./fuzz has closed the target's stderr.
[[noreturn]] inline void fail(const std::string& what)
{
    const std::string summary = "fuzz check failed: " + what;
    std::fprintf(stderr, "%s\n", summary.c_str());
    if (__sanitizer_report_error_summary)
        __sanitizer_report_error_summary(summary.c_str());
    std::abort();
}

inline void check(bool condition, const std::string& what)
{
    if (!condition)
        fail(what);
}

} // namespace zifran::fuzz
