// The PGP stand-in: installed as pgp.exe in the PGP directory.
#include "tools/pgp/stand_in.h"
#include "tools/pgp/terminal.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace zifran::standin;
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
