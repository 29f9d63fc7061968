// The stand-in's config.txt reader on hostile files.
#include "fuzzing/fuzz_support.h"
#include "tools/pgp/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zifran::standin;
    const std::vector<std::string> lines = zifran::fuzz::splitAt(zifran::fuzz::bytes(data, size), '\n');
    const PgpConfig config = ReadPgpConfig(lines);
    zifran::fuzz::check(config.verbose >= 0 && config.verbose <= 2, "VERBOSE outside 0 to 2");

    // Every line once more as a command-line override (+keyword=value), which
    // keeps its "#" and quotes.
    PgpConfig again = ReadPgpConfig(lines);
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            ApplyConfigEntry(again, std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
    zifran::fuzz::check(again.verbose >= 0 && again.verbose <= 2, "VERBOSE outside 0 to 2 after overrides");
    return 0;
}
