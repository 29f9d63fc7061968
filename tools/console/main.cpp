/*
 * Hands the command line to runConsole unchanged and makes its result the exit code.
 */
#include "tools/console/run_console.h"

int main(int argc, char** argv)
{
    return zifran::console::runConsole(argc, argv);
}
