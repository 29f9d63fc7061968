// The PGP stand-in: installed as pgp.exe in the PGP directory.
#include "tools/pgp/stand_in.h"
#include "tools/pgp/terminal.h"

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    using namespace zifran::standin;
    // Pass phrases and session keys pass through this process: no core file
    // (gpg1 inherits the limit), and no other process of the user may read
    // its memory.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    InstallInterruptHandlers();
    Environment env;
    if (const char* p = std::getenv("PGPPATH"))
        env.pgpPath = p;
    env.pgpPassSet = std::getenv("PGPPASS") != nullptr;
    if (const char* fd = std::getenv("PGPPASSFD"))
        env.passFd = std::string(fd);
    // gpg1 gets our environment: the pass phrase variables are ours only.
    ::unsetenv("PGPPASS");
    ::unsetenv("PGPPASSFD");
    return RunStandIn(std::vector<std::string>(argv + 1, argv + argc), env);
}
