/*
 * Turns keyword and value text into fields of a PgpConfig. ReadPgpConfig splits each line at its
 * first "=" and hands both halves to ApplyConfigEntry, which normalizes them and sets at most one
 * field. A later entry for the same field overwrites an earlier one. A rejected value leaves its
 * field untouched, so the struct's default or the earlier setting stays.
 */
#include "tools/pgp/config.h"

#include "platform/text.h"

#include <charconv>
#include <optional>

namespace zifran::standin {

namespace {

std::optional<bool> parseSwitch(std::string_view value)
{
    const std::string v = text::foldCase(value);
    if (v == "on")
        return true;
    if (v == "off")
        return false;
    return std::nullopt;
}

// Values may be written in double quotes, as PGP's own sample file does.
std::string unquote(std::string value)
{
    // The size test keeps a lone quote, which is both front and back, from passing as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

EntryResult ApplyConfigEntry(PgpConfig& config, std::string_view rawKeyword, std::string_view rawValue)
{
    const std::string keyword = text::foldCase(text::trimBlanks(rawKeyword));
    // Blanks go before the quotes do, so blanks inside the quotes are kept.
    const std::string value = unquote(text::trimBlanks(rawValue));
    auto setSwitch = [&](bool& target) {
        const std::optional<bool> on = parseSwitch(value);
        if (!on)
            return EntryResult::BadValue;
        target = *on;
        return EntryResult::Applied;
    };
    if (keyword == "verbose") {
        // Exactly one digit is taken: "2" gives '2' - '0' = 2, while "02" and "3" are refused.
        if (value.size() != 1 || value[0] < '0' || value[0] > '2')
            return EntryResult::BadValue;
        config.verbose = value[0] - '0';
        return EntryResult::Applied;
    }
    if (keyword == "keepfree") {
        std::uint64_t mb = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mb);
        // from_chars stops at the first non-digit, so "100MB" parses as 100 but fails the end
        // test; a number too large for 64 bits sets ec.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size())
            return EntryResult::BadValue;
        config.keepFreeMb = mb;
        return EntryResult::Applied;
    }
    if (keyword == "showpass")
        return setSwitch(config.showPass);
    if (keyword == "armor")
        return setSwitch(config.armor);
    if (keyword == "textmode")
        return setSwitch(config.textMode);
    if (keyword == "clearsig")
        return setSwitch(config.clearSig);
    if (keyword == "batchmode")
        return setSwitch(config.batchMode);
    if (keyword == "force")
        return setSwitch(config.force);
    if (keyword == "language") {
        // Not a switch: a value other than "de" turns German off and still counts as applied.
        config.german = text::foldCase(value) == "de";
        return EntryResult::Applied;
    }
    if (keyword == "charset") {
        const std::optional<::zifran::pgp2::Charset> charset = ::zifran::pgp2::CharsetNamed(value);
        if (!charset)
            return EntryResult::BadValue;
        config.charset = *charset;
        return EntryResult::Applied;
    }
    if (keyword == "pubring" || keyword == "secring") {
        // An empty name stands for the default ring in PgpConfig, so it is not accepted as a
        // setting.
        if (value.empty())
            return EntryResult::BadValue;
        (keyword == "pubring" ? config.pubRing : config.secRing) = value;
        return EntryResult::Applied;
    }
    // TMP is accepted and ignored: work files always go beside their target,
    // so that finishing one is a rename on the same file system.
    if (keyword == "tmp")
        return EntryResult::Applied;
    return EntryResult::UnknownKeyword;
}

PgpConfig ReadPgpConfig(const std::vector<std::string>& lines)
{
    PgpConfig config;
    for (std::string line : lines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cut before "=" is looked for, so that one inside a comment cannot make an entry.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The result is dropped on purpose: one bad entry does not stop the lines after it.
        ApplyConfigEntry(config, std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
    }
    return config;
}

} // namespace zifran::standin
