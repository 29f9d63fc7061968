/*
 * Hands the process arguments to runConsole and returns its exit code.
 */
#include "tools/console/batch_interpreter.h"

int main(int argc, char** argv)
{
    return zifran::console::runConsole(argc, argv);
}
