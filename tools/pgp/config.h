#pragma once

#include "tools/pgp/pgp2/charset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// config.txt in the PGP directory: "keyword = value" lines.
namespace zifran::standin {

struct PgpConfig {
    int verbose = 1;       // 0 quiet, 1 normal, 2 verbose
    bool showPass = false; // echo the pass phrase while it is typed
    bool german = false;   // LANGUAGE = de
    bool armor = false;
    bool textMode = false;
    bool clearSig = true;   // -sta gives a clear-signed message
    bool batchMode = false; // questions asked of a script: the careful answer
    bool force = false;     // questions asked of a script: yes
    // CHARSET: the local set a text-mode literal is converted from and to.
    ::zifran::pgp2::Charset charset = ::zifran::pgp2::Charset::NoConv;
    std::string pubRing; // empty: pubring.pgp in the PGP directory
    std::string secRing; // empty: secring.pgp in the PGP directory
    // KEEPFREE: megabytes an output file leaves free on its disk (a message
    // that inflates without end stops there); nullopt: 5 % of the disk, at
    // most 1024; 0: no limit.
    std::optional<std::uint64_t> keepFreeMb;
};

enum class EntryResult { Applied, UnknownKeyword, BadValue };

// One entry; keywords match without regard to case, switches take on/off.
EntryResult ApplyConfigEntry(PgpConfig& config, std::string_view keyword, std::string_view value);

// The lines of config.txt; "#" starts a comment anywhere, unknown keywords
// and damaged lines are skipped.
PgpConfig ReadPgpConfig(const std::vector<std::string>& lines);

} // namespace zifran::standin
