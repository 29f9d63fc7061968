// Writes the PGP 2.6 format key fixtures into a directory.
#include "pgp2_fixtures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    // One argument of --help prints the usage and exits with 0; a wrong number of arguments prints
    // the same text and exits with 2.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::cerr << "usage: make_pgp2_fixtures DIRECTORY\n"
                     "writes dora-v3.asc, dora-v3-sec.asc (pass phrase \"dora\"), emil-v3.asc,\n"
                     "emil-v3-sec.asc (no pass phrase), pgp2-keys.asc, vera-v4-md5.asc, wilma-v4.asc, keyids.txt\n";
        return argc == 2 ? 0 : 2;
    }
    for (const auto& [name, bytes] : zifran::pgp2fixtures::StandardFixtures()) {
        std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        // Tested after close, because buffered bytes may fail to reach the disk only then. The
        // partial file is removed; files written before it stay.
        if (!out) {
            std::cerr << "make_pgp2_fixtures: cannot write " << path << "\n";
            std::remove(path.c_str());
            return 1;
        }
    }
    return 0;
}
