#include "tools/console/run_console.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "tools/console/batch_interpreter.h"
#include "tools/console/process_signals.h"
#include "tools/console/terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zifran::console {

int runConsole(int argc, char** argv)
{
    int first = 1;
    bool utf8Terminal = false;
    for (;;) {
        if (argc > first && argv[first] == kConsoleUtf8Option) {
            utf8Terminal = true;
            ++first;
        } else if (argc > first + 1 && argv[first] == kConsoleStatusOption) {
            setStatusFile(argv[first + 1]);
            first += 2;
        } else {
            break;
        }
    }
    ::setlocale(LC_CTYPE, "");
    setTerminalCodeset(utf8Terminal ? "UTF-8" : ::nl_langinfo(CODESET));
    catchEndingSignals();

    // The console's own failures end the batch file before any program ran.
    const auto fail = [] {
        writeStatus(1);
        return 1;
    };
    if (argc <= first) {
        complain("Aufruf: zifran-console [--utf8] [--status DATEI] BATCHDATEI [PARAMETER...]");
        return fail();
    }
    const std::string name = argv[first];
    const fs::Lookup batch = fs::lookUp(name);
    if (!batch.ambiguity.empty()) {
        complain(batch.ambiguity);
        return fail();
    }
    struct stat st;
    if (!batch.path || ::stat(batch.path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        complain("Batchdatei nicht gefunden: " + name);
        return fail();
    }
    // Read as it runs, a line at a time: memory is bounded by the longest line.
    std::FILE* file = std::fopen(batch.path->c_str(), "re");
    if (!file) {
        complain("Die Batchdatei " + name + " kann nicht gelesen werden.");
        return fail();
    }
    // %0 is the batch file as named, then at most nine parameters.
    BatchInterpreter interpreter(std::vector<std::string>(argv + first, argv + std::min(argc, first + 10)));
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = ::getline(&buffer, &capacity, file)) >= 0) {
        std::string line(buffer, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        interpreter.runLine(line);
    }
    const bool failed = std::ferror(file);
    std::free(buffer);
    std::fclose(file);
    if (failed) {
        complain("Die Batchdatei " + name + " kann nicht gelesen werden.");
        return fail();
    }
    // An ambiguous name stopped a line: that is a failure even where the
    // lines after it went well.
    if (interpreter.refusedAmbiguousName()) {
        writeStatus(interpreter.errorLevel() != 0 ? interpreter.errorLevel() : 1);
        return 1;
    }
    writeStatus(interpreter.errorLevel());
    return 0;
}

} // namespace zifran::console
