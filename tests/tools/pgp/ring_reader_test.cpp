// The key ring read from its packets against gpg1's own listing of the same
// ring, and the reader on damaged and hostile rings.
#include "standin_harness.h"
#include "tools/pgp/commands.h"
#include "tools/pgp/listing.h"
#include "tools/pgp/ring_queries.h"
#include "keys/key_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace zifran::standin::test {
namespace {

using zifran::test::readBytes;

// ------------------------------------------------------------ ring building

struct Packet {
    int tag;
    std::string bytes; // header and body
};

std::vector<Packet> splitPackets(const std::string& ring)
{
    std::vector<Packet> out;
    std::size_t i = 0;
    while (i < ring.size()) {
        const std::size_t start = i;
        const auto b = [&](std::size_t at) { return static_cast<unsigned char>(ring[at]); };
        int tag;
        std::size_t length = 0;
        if (b(i) & 0x40) {
            tag = b(i) & 0x3f;
            const unsigned c = b(i + 1);
            if (c < 192) {
                length = c;
                i += 2;
            } else if (c < 224) {
                length = ((c - 192) << 8) + b(i + 2) + 192;
                i += 3;
            } else {
                length =
                    std::size_t(b(i + 2)) << 24 | std::size_t(b(i + 3)) << 16 | std::size_t(b(i + 4)) << 8 | b(i + 5);
                i += 6;
            }
        } else {
            tag = (b(i) >> 2) & 15;
            const std::size_t n = std::size_t(1) << (b(i) & 3);
            for (std::size_t k = 0; k < n; ++k)
                length = length << 8 | b(i + 1 + k);
            i += 1 + n;
        }
        i += length;
        out.push_back({tag, ring.substr(start, i - start)});
    }
    return out;
}

std::string newPacket(int tag, const std::string& body)
{
    std::string h{static_cast<char>(0xc0 | tag)};
    if (body.size() < 192) {
        h += static_cast<char>(body.size());
    } else if (body.size() >= 8384) {
        h += '\xff';
        for (int shift = 24; shift >= 0; shift -= 8)
            h += static_cast<char>(body.size() >> shift);
    } else {
        const std::size_t n = body.size() - 192;
        h += static_cast<char>((n >> 8) + 192);
        h += static_cast<char>(n & 0xff);
    }
    return h + body;
}

std::string oldPacket(int tag, const std::string& body)
{
    return std::string{static_cast<char>(0x80 | tag << 2), static_cast<char>(body.size())} + body;
}

std::string unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Version 3 RSA keys as the old program made them: key, user ID and a
// version 3 self-signature (SHA-1 in the first, MD5 in the second, which
// gpg1 accepts only when told to). Made once with a few lines of big-number code.
const std::string kVersion3Keys =
    unhex("988d03332895000000010400ebd0ac511895a07cf4c0891b7482d9ce3f029c77d0812887e0e0fc500a19a8311aebdcb3668a"
          "e42aa3a38b09c06fb0dcd5bfd0bace5c504e33751e4b6a45064a2a2d68833ff23f3178ac2973042aa04b505758fc49501d68"
          "c3e48c81864e3b583495eb9927225762c9a4e37bfd879e3bf87495af59ce8379367a5d6e1114888d000511b42256696b746f"
          "7220447265696572203c76696b746f72406578616d706c652e6f72673e88950305103328a310367a5d6e1114888d01029fdd"
          "03fe2fc245e06cfb106e8c264a50f787090994b3d85c4fd9889b8fd73f66aa14bbfe8acbfaf9beb89d40fc671a6e747b054b"
          "29818b38165a5053c2e1089dbdf48e8d6f0f8c34318a4b85b4710f9da755cc044c609d99eb1c021b4e43a091eea073a2ab0e"
          "b3af06648f68cf4e5c636e5d1f2c49c4f0d9654ef5371ccc508275448488"
          "988d03314b56000000010400acab5c73d774d63b53214142585ee66f5f045047f7814f0322767d941aa27f1219966721f042"
          "4f508c3cfaedcf365f422537215eb95d80e67de12147ea7084a013af7b7be757b84a14d52a98ee360993a1ea58f2efde4d1c"
          "b0292a9ca61897538c797284148b4eefd33dafbd3a564606bfadb8a06b23c484e05469a11119a037000511b42157616c7465"
          "72205765696368203c77616c746572406578616d706c652e6f72673e8895030510314b6410e05469a11119a03701013c7003"
          "fd1d514a4e2d5a72083239a576a50b8ec395f4afe5cc240d877a07ece8c8de3d7e201e3a00f6ffc67854a84cf067a805c70e"
          "e709a8cdea4143b07561bf24cc17765b78e4da541d2febc18953c83b49b3a5617bfe3930ce975416d1258d55ef43dfc87187"
          "28090001f8d6778d0ab58702bc4420aa2a64a328224a2238a9c6908d58");

// gpg1 run at `at` (seconds since the epoch) if given: all it makes is dated then.
void gpg1(const std::string& dir, std::vector<std::string> args, const std::string& input = "",
          std::optional<std::int64_t> at = std::nullopt)
{
    RunOptions o;
    o.stdinText = input;
    if (at) {
        o.env["LD_PRELOAD"] = ZIFRAN_FAKE_TIME_LIB;
        o.env["ZIFRAN_FAKE_TIME"] = std::to_string(*at);
    }
    const Outcome r = Gpg1(dir, std::move(args), o);
    if (r.exitCode != 0)
        throw std::runtime_error("gpg1 failed: " + r.err);
}

void edit(const std::string& dir, const std::string& key, const std::string& commands,
          std::optional<std::int64_t> at = std::nullopt)
{
    gpg1(dir, {"--no-tty", "--command-fd", "0", "--edit-key", key}, commands, at);
}

std::string exported(const std::string& dir, const std::string& key)
{
    const Outcome r = Gpg1(dir, {"--export", key});
    if (r.exitCode != 0 || r.out.empty())
        throw std::runtime_error("gpg1 exported nothing: " + r.err);
    return r.out;
}

void importBytes(const std::string& dir, const std::string& bytes)
{
    RunOptions o;
    o.stdinText = bytes;
    const Outcome r = Gpg1(dir, {"--batch", "--import"}, o);
    if (r.exitCode != 0)
        throw std::runtime_error("gpg1 import failed: " + r.err);
}

constexpr std::int64_t k2001 = 978307200, k2003 = 1041379200, k2010 = 1262304000, k2015 = 1420070400,
                       k2020 = 1577836800;

std::string fingerprintOf(const std::string& dir, const std::string& user)
{
    const Outcome r = Gpg1(dir, {"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--list-keys", user});
    const std::size_t at = r.out.find("\nfpr:::::::::");
    return r.out.substr(at + 13, 40);
}

std::string person(const char* name, const char* email, const std::string& extra = "Key-Type: RSA\nKey-Length: 1024\n",
                   const char* expires = "0")
{
    return extra + "Name-Real: " + name + "\nName-Email: " + email + "\nExpire-Date: " + expires +
           "\n%no-protection\n%commit\n";
}

// A PGP directory whose ring holds what real rings hold: several user IDs,
// certifications, a local one, one by a key no longer there, revoked keys
// (one by a revoker the owner named), expired and disabled keys, a revoked user ID and subkey, DSA and Elgamal,
// user IDs with umlauts, colons, backslashes and bytes that are no UTF-8,
// version 3 keys, and packets that gpg1 passes over; and keys on which
// gpg1's choice among self-signatures, bindings and revocations shows.
class DifferentialRing {
public:
    static const DifferentialRing& get()
    {
        static const DifferentialRing ring;
        return ring;
    }
    std::string path() const { return m_dir.path(); }
    std::string ring() const { return m_dir.path() + "pubring.pgp"; }
    const std::string& bytes() const { return m_bytes; }
    // Offsets of the key blocks in the ring.
    const std::vector<std::size_t>& blocks() const { return m_blocks; }

private:
    DifferentialRing()
    {
        const std::string d = m_dir.path();
        gpg1(d, {"--batch", "--quick-random", "--gen-key"},
             person("Anna Äpfel", "anna@example.org") +
                 person("Bernd Brot: Bäcker \\ Meister", "bernd@example.org",
                        "Key-Type: DSA\nKey-Length: 1024\nSubkey-Type: ELG-E\nSubkey-Length: 1024\n") +
                 person("Carl Clever", "carl@example.org",
                        "Key-Type: RSA\nKey-Length: 1024\nKey-Usage: sign\nSubkey-Type: RSA\nSubkey-Length: "
                        "1024\nSubkey-Usage: encrypt\n") +
                 person("Dora Alt", "dora@example.org", "Key-Type: RSA\nKey-Length: 1024\nCreation-Date: 2001-02-03\n",
                        "2005-01-01") +
                 person("Fritz Fort", "fritz@example.org") +
                 person("Gerda Gut", "gerda@example.org",
                        "Key-Type: RSA\nKey-Length: 1024\nSubkey-Type: RSA\nSubkey-Length: 1024\n") +
                 person("Hans Hilfe", "hans@example.org") + person("Ida Incognito", "ida@example.org"));
        edit(d, "anna@example.org", "adduid\nAnna Arbeit\nanna@work.example\n\nsave\n");
        edit(d, "carl@example.org", "adduid\nEmil \xff\xfe Kaputt\nemil@example.org\nalt\nsave\n");
        edit(d, "gerda@example.org",
             "adduid\nGerda Alt\ngerda@old.example\n\nuid 2\nrevuid\ny\n0\n\ny\nkey 1\nrevkey\ny\n0\n\ny\nsave\n");
        edit(d, "dora@example.org", "disable\nsave\n");
        const std::string sign[][3] = {{"anna@example.org", "bernd@example.org", "--sign-key"},
                                       {"carl@example.org", "anna@example.org", "--lsign-key"},
                                       {"ida@example.org", "hans@example.org", "--sign-key"}};
        for (const auto& s : sign)
            gpg1(d, {"--no-tty", "--command-fd", "0", "--yes", "--local-user", s[0], s[2], s[1]}, "y\ny\n");
        gpg1(d, {"--batch", "--yes", "--delete-secret-and-public-key", fingerprintOf(d, "ida@example.org")});
        gpg1(d, {"--no-tty", "--command-fd", "0", "--output", d + "fritz.rev", "--gen-revoke", "fritz@example.org"},
             "y\n0\n\ny\n");
        gpg1(d, {"--batch", "--import", d + "fritz.rev"});
        // Hans names Anna as his revoker, and she revokes his key.
        edit(d, "hans@example.org", "addrevoker\nanna@example.org\ny\nsave\n");
        gpg1(d, {"--no-tty", "--command-fd", "0", "--output", d + "hans.rev", "--desig-revoke", "hans@example.org"},
             "y\n0\n\ny\n");
        gpg1(d, {"--batch", "--import", d + "hans.rev"});

        addKeysOfTheMerge(d);

        // Keys put together by hand behind what gpg1 wrote.
        zifran::test::TempDir other("zifran-pgp-other");
        gpg1(other.path(), {"--batch", "--quick-random", "--gen-key"},
             person("Kurt Kuriosum", "kurt@example.org") +
                 person("Liese Los", "liese@example.org",
                        "Key-Type: RSA\nKey-Length: 1024\nSubkey-Type: RSA\nSubkey-Length: 1024\n"));
        const std::vector<Packet> main = splitPackets(readBytes(d + "pubring.pgp"));
        // Anna's certification of Bernd: the second signature after his user ID.
        std::string annaOnBernd;
        for (std::size_t i = 0; i < main.size() && annaOnBernd.empty(); ++i)
            if (main[i].tag == 13 && main[i].bytes.find("Bernd") != std::string::npos)
                for (std::size_t k = i + 1, seen = 0; k < main.size() && annaOnBernd.empty(); ++k)
                    if (main[k].tag == 2 && ++seen == 2)
                        annaOnBernd = main[k].bytes;
        std::string crafted = kVersion3Keys;
        bool liese = false;
        for (const Packet& p : splitPackets(readBytes(other.path() + "pubring.pgp"))) {
            liese = liese || p.bytes.find("Liese") != std::string::npos;
            if (liese && p.tag == 13)
                continue; // Liese keeps no user ID
            if (!liese && p.tag == 13) {
                crafted += newPacket(60, "experimental") + p.bytes + oldPacket(10, "PGP");
            } else if (!liese && p.tag == 12) {
                // A certification that belongs to another user ID (gpg1 finds it bad), a
                // photo ID without self-signature, and a certification after it.
                crafted +=
                    p.bytes + oldPacket(15, "\x01\x02\x03") + annaOnBernd +
                    newPacket(17, std::string("\x10\x01\x10\x00\x01\xff\xd8\xff\xe0", 9) + std::string(8, '\0')) +
                    annaOnBernd;
            } else {
                crafted += p.bytes;
            }
        }
        crafted += revokedByAStranger(d);
        std::ofstream(d + "pubring.pgp", std::ios::binary | std::ios::app) << crafted;
        m_bytes = readBytes(d + "pubring.pgp");
        std::size_t offset = 0;
        for (const Packet& p : splitPackets(m_bytes)) {
            if (p.tag == 6)
                m_blocks.push_back(offset);
            offset += p.bytes.size();
        }
    }

    // Keys on which the choice among self-signatures shows, made by gpg1 at
    // the times they need.
    static void addKeysOfTheMerge(const std::string& d)
    {
        const std::string signOnly = "Key-Type: RSA\nKey-Length: 1024\nKey-Usage: sign\n";
        const std::string withEncryptionSubkey =
            signOnly + "Subkey-Type: RSA\nSubkey-Length: 1024\nSubkey-Usage: encrypt\n";
        // Jana's only self-signature is five years older than her key
        // (gpg1 signs so when told to ignore the conflict).
        gpg1(d, {"--batch", "--quick-random", "--gen-key"}, person("Jana Jetzt", "jana@example.org"), k2015);
        gpg1(d, {"--ignore-time-conflict", "--no-tty", "--command-fd", "0", "--edit-key", "jana@example.org"},
             "adduid\nJana Damals\njana@past.example\n\nuid 1\ndeluid\ny\nsave\n", k2010);
        // Lotte's encryption subkey, twenty years valid, came nineteen years after her key.
        gpg1(d, {"--batch", "--quick-random", "--gen-key"}, person("Lotte Spät", "lotte@example.org", signOnly), k2001);
        edit(d, "lotte@example.org", "addkey\n6\n1024\n20y\ny\ny\nsave\n", k2020);
        // Max signs only: his one encryption subkey is revoked.
        gpg1(d, {"--batch", "--quick-random", "--gen-key"},
             person("Max Mager", "max@example.org", withEncryptionSubkey));
        edit(d, "max@example.org", "key 1\nrevkey\ny\n0\n\ny\nsave\n");
        // Pia's key does not expire, her one encryption subkey expired in 2002.
        gpg1(d, {"--batch", "--quick-random", "--gen-key"}, person("Pia Pause", "pia@example.org", signOnly), k2001);
        edit(d, "pia@example.org", "addkey\n6\n1024\n1y\ny\ny\nsave\n", k2001);

        // Kai's encryption subkey expired in 2002; in 2003 he extended it.
        // gpg1 replaces the binding it extends: the ring gets both when the
        // old key and then the new one are imported.
        zifran::test::TempDir kai("zifran-pgp-kai");
        gpg1(kai.path(), {"--batch", "--quick-random", "--gen-key"},
             person("Kai Verlängert", "kai@example.org", withEncryptionSubkey, "2002-01-01"), k2001);
        const std::string before = exported(kai.path(), "kai@example.org");
        edit(kai.path(), "kai@example.org", "expire\n0\ny\nkey 1\nexpire\n0\ny\nsave\n", k2003);
        importBytes(d, before);
        importBytes(d, exported(kai.path(), "kai@example.org"));

        // Otto marked each of his two user IDs primary, in two copies of
        // his ring, in the same second; the import joins them.
        zifran::test::TempDir otto("zifran-pgp-otto"), ottoToo("zifran-pgp-otto");
        gpg1(otto.path(), {"--batch", "--quick-random", "--gen-key"}, person("Otto Doppelt", "otto@example.org"),
             k2020 - 100);
        edit(otto.path(), "otto@example.org", "adduid\nOtto Zweitname\notto.zweit@example.org\n\nsave\n", k2020 - 50);
        for (const char* f : {"pubring.pgp", "secring.pgp", "trustdb.gpg"})
            std::filesystem::copy_file(otto.path() + f, ottoToo.path() + f);
        edit(otto.path(), "otto@example.org", "uid 1\nprimary\nsave\n", k2020);
        edit(ottoToo.path(), "otto@example.org", "uid 2\nprimary\nsave\n", k2020);
        importBytes(d, exported(otto.path(), "otto@example.org"));
        importBytes(d, exported(ottoToo.path(), "otto@example.org"));
    }

    // Nora names Anna as her revoker; her key block holds a revocation by
    // Bernd, genuine (made where Nora had named him) but not by her revoker.
    // gpg1 will not import it, so the block is written behind the ring.
    static std::string revokedByAStranger(const std::string& d)
    {
        const auto copyOf = [](const std::string& from, const zifran::test::TempDir& to) {
            for (const char* f : {"pubring.pgp", "secring.pgp", "trustdb.gpg"})
                std::filesystem::copy_file(from + f, to.path() + f);
        };
        zifran::test::TempDir named("zifran-pgp-nora"), stranger("zifran-pgp-nora");
        copyOf(d, named);
        gpg1(named.path(), {"--batch", "--quick-random", "--gen-key"}, person("Nora Nebenan", "nora@example.org"));
        copyOf(named.path(), stranger);
        edit(named.path(), "nora@example.org", "addrevoker\nanna@example.org\ny\nsave\n");
        edit(stranger.path(), "nora@example.org", "addrevoker\nbernd@example.org\ny\nsave\n");
        const std::string rev = stranger.path() + "nora.rev";
        gpg1(stranger.path(), {"--no-tty", "--command-fd", "0", "--output", rev, "--desig-revoke", "nora@example.org"},
             "y\n0\n\ny\n");
        const Outcome revocation = Gpg1(stranger.path(), {"--dearmor", "--output", "-", rev});
        if (revocation.exitCode != 0 || revocation.out.empty())
            throw std::runtime_error("no revocation: " + revocation.err);
        // The certificate holds Nora's key and Bernd's naming too: only the revocation goes in.
        const std::vector<Packet> certificate = splitPackets(revocation.out);
        const auto revocationPacket =
            std::find_if(certificate.begin(), certificate.end(), [](const Packet& p) { return p.tag == 2; });
        if (revocationPacket == certificate.end())
            throw std::runtime_error("no revocation in the certificate");
        const std::vector<Packet> packets = splitPackets(exported(named.path(), "nora@example.org"));
        std::string block = packets.front().bytes + revocationPacket->bytes;
        for (std::size_t i = 1; i < packets.size(); ++i)
            block += packets[i].bytes;
        return block;
    }

    zifran::test::TempDir m_dir{"zifran-pgp-ring"};
    std::string m_bytes;
    std::vector<std::size_t> m_blocks;
};

// ------------------------------------------------------------ comparing

Session sessionFor(const std::string& dir)
{
    Environment env;
    env.pgpPath = dir;
    return Session(env, dir, PgpConfig{}, std::nullopt);
}

std::string describe(const Key& k)
{
    std::ostringstream s;
    s << k.keyId << " " << k.bits << " " << k.created << " [" << k.validity << "] " << k.expires << " "
      << k.encryptionExpired << " " << k.capabilities << " " << k.fingerprint << "\n";
    for (const UserId& u : k.userIds) {
        s << "  uid " << u.text << "\n";
        for (const Signature& sig : u.signatures)
            s << "    " << (sig.revocation ? "rev " : "sig ") << sig.keyId << " " << sig.created << " "
              << sig.signerUserId << "\n";
    }
    return s.str();
}

std::string describe(const std::vector<Key>& keys)
{
    std::string s;
    for (const Key& k : keys)
        s += describe(k);
    return s;
}

// The ring as the stand-in reads it, signers named.
std::vector<Key> readRing(const std::string& path, const ReadOptions& options)
{
    int error = 0;
    const std::optional<RingFile> file = RingFile::Open(path, error);
    EXPECT_TRUE(file) << error;
    RingScanner scanner(file->fd(), options);
    const SignerNames names = ReadSignerNames(scanner, nullptr);
    scanner.rewind();
    std::vector<Key> keys;
    RingKey key;
    while (scanner.next(key)) {
        NameSigners(key.key, names);
        keys.push_back(key.key);
    }
    return keys;
}

std::string listRing(const std::string& path, const ReadOptions& options, const ListingRequest& request)
{
    int error = 0;
    const std::optional<RingFile> file = RingFile::Open(path, error);
    RingScanner scanner(file->fd(), options);
    std::string out;
    ListRing(scanner, request, [&](std::string_view text) {
        out += text;
        return true;
    });
    return out;
}

ListingRequest request(ListMode mode, std::string userId, bool german = false)
{
    ListingRequest r;
    r.mode = mode;
    r.german = german;
    r.ringName = "pubring.pgp";
    r.userId = std::move(userId);
    return r;
}

// A copy of the test ring's directory with other ring bytes.
class RingCopy {
public:
    explicit RingCopy(const std::string& bytes)
    {
        std::filesystem::copy_file(DifferentialRing::get().path() + "trustdb.gpg", m_dir.path() + "trustdb.gpg");
        m_dir.write("pubring.pgp", bytes);
    }
    std::string path() const { return m_dir.path(); }
    std::string ring() const { return m_dir.path() + "pubring.pgp"; }

private:
    zifran::test::TempDir m_dir{"zifran-pgp-copy"};
};

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(':', from)) != std::string::npos; from = at + 1)
        out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

// Each key's subkeys: validity, dates, usage (which tell the binding that
// counts) and the bindings and revocations after each, from gpg1's listing.
std::string describeSubkeys(const std::string& colons)
{
    std::ostringstream s;
    bool inSubkey = false;
    std::istringstream lines(colons);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 12)
            continue;
        if (f[0] == "pub") {
            s << f[4] << "\n";
            inSubkey = false;
        } else if (f[0] == "sub") {
            s << "  sub " << f[4] << " [" << f[1] << "] " << f[5] << " " << f[6] << " " << f[11] << "\n";
            inSubkey = true;
        } else if ((f[0] == "sig" || f[0] == "rev") && inSubkey) {
            s << "    " << f[0] << " " << f[4] << " " << f[5] << "\n";
        } else if (f[0] == "uid" || f[0] == "uat") {
            inSubkey = false;
        }
    }
    return s.str();
}

std::string describeSubkeys(const std::vector<RingKey>& keys)
{
    std::ostringstream s;
    for (const RingKey& k : keys) {
        s << k.key.keyId << "\n";
        for (const RingSubkey& sub : k.subkeys) {
            s << "  sub " << sub.keyId << " [" << sub.validity << "] " << sub.created << " ";
            if (sub.expires)
                s << sub.expires;
            s << " " << sub.capabilities << "\n";
            for (const Signature& sig : sub.signatures)
                s << "    " << (sig.revocation ? "rev " : "sig ") << sig.keyId << " " << sig.created << "\n";
        }
    }
    return s.str();
}

std::vector<RingKey> readRingKeys(const std::string& path, const ReadOptions& options)
{
    int error = 0;
    const std::optional<RingFile> file = RingFile::Open(path, error);
    EXPECT_TRUE(file) << error;
    RingScanner scanner(file->fd(), options);
    std::vector<RingKey> keys;
    RingKey key;
    while (scanner.next(key))
        keys.push_back(key);
    return keys;
}

// The number of keys gpg1 lists, for callers that must know the ring they compared.
std::size_t expectSameAsGpg1(const std::string& dir)
{
    Session session = sessionFor(dir);
    const std::string ring = dir + "pubring.pgp";
    const std::optional<std::vector<Key>> byGpg1 = session.gpg().listKeys(ring, "--list-sigs");
    EXPECT_TRUE(byGpg1);
    if (!byGpg1)
        return 0;
    const ReadOptions& options = session.rings().options();
    EXPECT_EQ(describe(readRing(ring, options)), describe(*byGpg1));
    const Outcome subkeys =
        Gpg1(dir, {"--allow-weak-digest-algos", "--with-colons", "--fixed-list-mode", "--list-sigs"});
    EXPECT_EQ(describeSubkeys(readRingKeys(ring, options)), describeSubkeys(subkeys.out));

    const Key& bernd = byGpg1->at(1);
    const Key& carl = byGpg1->at(2);
    const ListingRequest requests[] = {
        request(ListMode::Plain, ""),
        request(ListMode::Signatures, ""),
        request(ListMode::Fingerprint, ""),
        request(ListMode::Plain, "", true),
        request(ListMode::Signatures, "*", true),
        request(ListMode::Plain, "anna"),
        request(ListMode::Signatures, "ÄPFEL"),
        request(ListMode::Signatures, "0x" + ShortKeyId(bernd.keyId)),
        request(ListMode::Fingerprint, "0x" + carl.fingerprint),
        request(ListMode::Plain, "brot: bäcker \\"),
        request(ListMode::Signatures, "\xff\xfe"),
        request(ListMode::Signatures, "example.org"),
        request(ListMode::Plain, "niemand"),
    };
    for (const ListingRequest& r : requests)
        EXPECT_EQ(listRing(ring, options, r), FormatListing(*byGpg1, r).text)
            << "mode " << int(r.mode) << " user ID '" << r.userId << "'";
    return byGpg1->size();
}

// ------------------------------------------------------------ the tests

TEST(RingReader, ListsTheRingAsGpg1Does)
{
    expectSameAsGpg1(DifferentialRing::get().path());
}

// Keys gpg1 will not encrypt to say why on their key line.
TEST(RingReader, KeysThatCannotEncryptSayWhy)
{
    const DifferentialRing& d = DifferentialRing::get();
    const std::string listing =
        listRing(d.ring(), sessionFor(d.path()).rings().options(), request(ListMode::Plain, ""));
    for (const char* lines :
         {" *** KEY EXPIRED 2005/01/01 ***\n                              Dora Alt <dora@example.org>\n",
          " *** KEY FOR SIGNING ONLY ***\n                              Max Mager <max@example.org>\n",
          " *** KEY EXPIRED 2002/01/01 ***\n                              Pia Pause <pia@example.org>\n"})
        EXPECT_NE(listing.find(lines), std::string::npos) << lines << listing;
    EXPECT_NE(listing.find(" 2001/01/01 Lotte Spät <lotte@example.org>\n"), std::string::npos) << listing;
}

// Cut where a packet ends, the last key lacks its self-signature (gpg1 then
// takes it for invalid); cut inside a key packet, the key is left out.
TEST(RingReader, TruncatedRingsAsGpg1Does)
{
    const DifferentialRing& d = DifferentialRing::get();
    const std::vector<Packet> packets = splitPackets(d.bytes());
    std::size_t offset = 0, afterHansUserId = 0, insideHansKey = 0;
    for (const Packet& p : packets) {
        if (p.tag == 6 && afterHansUserId == 0)
            insideHansKey = offset + p.bytes.size() - 30;
        offset += p.bytes.size();
        if (p.tag == 13 && p.bytes.find("Hans") != std::string::npos) {
            afterHansUserId = offset;
            break;
        }
    }
    ASSERT_NE(afterHansUserId, 0u);
    ASSERT_GT(insideHansKey, d.blocks()[6]);
    ASSERT_LT(insideHansKey, afterHansUserId);
    // Hans's key is the seventh: listed without its self-signature; cut in
    // its key packet, gpg1 loses Gerda's block too, in which it meets the damage.
    const struct {
        std::size_t cut, keys;
    } cuts[] = {{afterHansUserId, 7}, {insideHansKey, 5}};
    for (const auto& c : cuts) {
        const RingCopy copy(d.bytes().substr(0, c.cut));
        SCOPED_TRACE(c.cut);
        EXPECT_EQ(expectSameAsGpg1(copy.path()), c.keys);
    }
}

// -kc: gpg1 checks a few keys at a time. Two keys a copy puts most signers in
// other copies; the listing is still the one gpg1 gives for the whole ring.
TEST(RingReader, CheckedInPiecesAsGpg1ChecksTheWholeRing)
{
    const DifferentialRing& d = DifferentialRing::get();
    Session session = sessionFor(d.path());
    const std::optional<std::vector<Key>> whole = session.gpg().listKeys(d.ring(), "--check-sigs");
    ASSERT_TRUE(whole);
    for (const std::string& userId : {std::string(), std::string("example.org"), std::string("kurt")}) {
        const ListingRequest r = request(ListMode::Check, userId);
        for (std::size_t perCheck : {std::size_t(2), kKeysPerCheck}) {
            std::string out;
            CheckedListing checked;
            ASSERT_EQ(CheckKeys(
                          session, d.ring(), r,
                          [&](std::string_view text) {
                              out += text;
                              return true;
                          },
                          checked, perCheck),
                      0);
            const Listing expected = FormatListing(*whole, r);
            EXPECT_EQ(out, expected.text) << userId << " " << perCheck;
            EXPECT_EQ(checked.badSignatures, expected.badSignatures);
        }
    }
    // The certification moved to Kurt's user ID is the one bad signature.
    const Outcome r = RunProgram({kStandIn, "-kc", "kurt", d.ring()}, [&] {
        RunOptions o;
        o.env["PGPPATH"] = d.path();
        return o;
    }());
    EXPECT_EQ(r.exitCode, 17) << r.err;
    EXPECT_NE(r.out.find("sig*      " + ShortKeyId(whole->at(0).keyId)), std::string::npos) << r.out;
}

// gpg1 encrypts with a ring of just the recipients' keys: the message is the
// one the whole ring gives (the owners read it), and keys gpg1 would refuse
// are refused before.
TEST(RingReader, EncryptsToTheKeysItFinds)
{
    const DifferentialRing& d = DifferentialRing::get();
    zifran::test::TempDir work;
    work.write("brief.txt", "Grüße an alle\n");
    RunOptions o;
    o.env["PGPPATH"] = d.path();
    o.cwd = work.path();
    // Viktor's is a PGP 2.6 key: the message for the others is confirmed.
    o.stdinText = "y\n";
    Outcome r = RunProgram({kStandIn, "-e", "brief.txt", "carl", "gerda", "viktor", "äpfel", "+force"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    o.stdinText.reset();
    const Outcome dec = Gpg1(d.path(), {"--batch", "--trust-model", "always", "--decrypt", work.path() + "brief.pgp"});
    EXPECT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(dec.out, "Grüße an alle\n");
    // One session key for each recipient, for a key of its own key block.
    ReadOptions options;
    options.now = std::time(nullptr);
    const std::vector<RingKey> keys = ParseKeyRing(d.bytes(), options).keys;
    const Outcome packets = Gpg1(d.path(), {"--list-packets", work.path() + "brief.pgp"});
    std::vector<std::string> encryptedTo;
    for (std::size_t at = packets.out.find("keyid "); at != std::string::npos; at = packets.out.find("keyid ", at + 1))
        encryptedTo.push_back(packets.out.substr(at + 6, 16));
    ASSERT_EQ(encryptedTo.size(), 4u) << packets.out;
    for (const char* owner : {"Carl Clever", "Gerda Gut", "Viktor Dreier", "Anna Äpfel"}) {
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const RingKey& k) {
            return std::any_of(k.key.userIds.begin(), k.key.userIds.end(),
                               [&](const UserId& u) { return u.text.rfind(owner, 0) == 0; });
        });
        ASSERT_NE(key, keys.end()) << owner;
        EXPECT_TRUE(std::any_of(encryptedTo.begin(), encryptedTo.end(), [&](const std::string& id) {
            return std::find(key->keyIds.begin(), key->keyIds.end(), id) != key->keyIds.end();
        })) << owner;
    }

    const struct {
        const char* recipient;
        const char* message;
    } refused[] = {
        {"fritz", "Key for user ID 'fritz' cannot be used for encryption"}, // revoked
        {"hans", "Key for user ID 'hans' cannot be used for encryption"},   // revoked by Anna
        {"dora", "Key for user ID 'dora' cannot be used for encryption"},   // expired and disabled
        {"niemand", "Key matching user ID 'niemand' not found"},
    };
    for (const auto& row : refused) {
        r = RunProgram({kStandIn, "-e", "brief.txt", "carl", row.recipient}, o);
        EXPECT_EQ(r.exitCode, 21) << row.recipient;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

// Every key of the ring, named by its fingerprint: the stand-in takes as a
// recipient exactly the keys gpg1 encrypts to, and refuses the others itself.
TEST(RingReader, AcceptsTheRecipientsGpg1Accepts)
{
    const DifferentialRing& d = DifferentialRing::get();
    Session session = sessionFor(d.path());
    const std::optional<std::vector<Key>> keys = session.gpg().listKeys(d.ring(), "--list-keys");
    ASSERT_TRUE(keys);
    zifran::test::TempDir work;
    work.write("brief.txt", "Hallo\n");
    RunOptions o;
    o.env["PGPPATH"] = d.path();
    o.cwd = work.path();
    std::size_t accepted = 0;
    for (const Key& k : *keys) {
        SCOPED_TRACE(k.userIds.empty() ? k.keyId : k.userIds.front().text);
        const std::string byGpg1 = work.path() + "gpg1.pgp";
        std::filesystem::remove(byGpg1);
        std::filesystem::remove(work.path() + "brief.pgp");
        // gpg1 exits 2 on a packet it passes over (Kurt's marker) but encrypts all the same.
        const Outcome gpg =
            Gpg1(d.path(), {"--batch", "--trust-model", "always", "--allow-weak-digest-algos", "--output", byGpg1,
                            "--encrypt", "--recipient", k.fingerprint, work.path() + "brief.txt"});
        const Outcome r = RunProgram({kStandIn, "-e", "brief.txt", "0x" + k.fingerprint, "+force"}, o);
        const bool refused = r.exitCode == 21 && r.err.find("cannot be used for encryption") != std::string::npos;
        if (std::filesystem::exists(byGpg1)) {
            ++accepted;
            EXPECT_FALSE(refused) << r.err;
            if (gpg.exitCode == 0) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
        } else {
            EXPECT_TRUE(refused) << r.exitCode << " " << r.err;
        }
    }
    // Refused: Dora, Fritz, Hans, Jana, Max, Pia, and Liese without a user ID.
    EXPECT_EQ(accepted, keys->size() - 7);
}

// ------------------------------------------------------------ damage

struct DamageCase {
    const char* what;
    std::function<std::string(const std::string& ring, const std::vector<std::size_t>& blocks)> make;
    std::size_t keys; // whole keys read: the number of blocks before the damage
    RingProblem problem;
};

std::size_t blockCount()
{
    return DifferentialRing::get().blocks().size();
}

// Bytes put in after the key packet of a block.
auto afterKeyPacket(std::size_t block, std::string bytes)
{
    return [block, bytes](const std::string& ring, const std::vector<std::size_t>& blocks) {
        const std::size_t at = blocks[block] + splitPackets(ring.substr(blocks[block])).front().bytes.size();
        return ring.substr(0, at) + bytes + ring.substr(at);
    };
}

TEST(RingReader, DamageEndsTheRingWhereTheFramingBreaks)
{
    const std::size_t n = blockCount();
    // Damage spoils the key block it falls into, as gpg1 drops a key block
    // it cannot read to its end.
    const auto cutInside = [](std::size_t block) {
        return [block](const std::string& ring, const std::vector<std::size_t>& blocks) {
            const std::size_t end = block + 1 < blocks.size() ? blocks[block + 1] : ring.size();
            return ring.substr(0, end - 10);
        };
    };
    const DamageCase cases[] = {
        {"cut inside a signature", cutInside(4), 4, RingProblem::Truncated},
        {"a length past the end",
         [](const std::string& ring, const std::vector<std::size_t>&) {
             return ring + std::string("\xd1\xff\x7f\xff\xff\xff", 6) + "photo";
         },
         n - 1, RingProblem::Truncated},
        {"zeros after the last key",
         [](const std::string& ring, const std::vector<std::size_t>&) { return ring + std::string(4096, '\0'); }, n - 1,
         RingProblem::NoPacket},
        {"a secret key",
         [](const std::string& ring, const std::vector<std::size_t>& blocks) {
             return ring.substr(0, blocks[3]) + std::string("\x95\x01\x04", 3) + ring.substr(blocks[3]);
         },
         3, RingProblem::SecretKey},
        {"a partial length", afterKeyPacket(6, std::string("\xcd\xe1", 2)), 6, RingProblem::BadPacket},
    };
    const std::string& ring = DifferentialRing::get().bytes();
    const std::vector<std::size_t>& blocks = DifferentialRing::get().blocks();
    ReadOptions options;
    options.now = std::time(nullptr);
    for (const DamageCase& c : cases) {
        const ParsedRing parsed = ParseKeyRing(c.make(ring, blocks), options);
        EXPECT_EQ(parsed.keys.size(), c.keys) << c.what;
        EXPECT_TRUE(parsed.skipped.empty()) << c.what;
        ASSERT_TRUE(parsed.damage) << c.what;
        EXPECT_EQ(parsed.damage->problem, c.problem) << c.what;
        if (!parsed.keys.empty()) {
            EXPECT_LE(parsed.keys.back().end, parsed.damage->offset) << c.what;
        }
    }
}

// A block that cannot be read while the framing around it holds is left out
// and the keys after it are read: gpg1's look-ups pass over such a block too
// (its --list-keys stops there). The reading is gpg1's listing of the ring
// without that block.
TEST(RingReader, UnreadableBlockIsLeftOut)
{
    const DifferentialRing& d = DifferentialRing::get();
    const std::vector<std::size_t>& blocks = d.blocks();
    const auto badSignatureVersion = newPacket(2, std::string(1, '\x09') + std::string(30, '\0'));
    const struct Case {
        const char* what;
        std::size_t block;
        std::string bytes; // after the block's key packet; empty: its version made unknown
        RingProblem problem;
    } cases[] = {
        {"a user ID of 20,000 bytes in the first key", 0, newPacket(13, std::string(20000, 'x')),
         RingProblem::BadPacket},
        {"a signature of an unknown version", 3, badSignatureVersion, RingProblem::BadPacket},
        {"a packet larger than any key", 1, std::string("\xcd\xff\x00\x02\x00\x00", 6) + std::string(0x20000, 'x'),
         RingProblem::TooLarge},
        {"an unknown key version", 5, "", RingProblem::BadPacket},
    };
    ReadOptions options;
    options.now = std::time(nullptr);
    const std::vector<RingKey> whole = ParseKeyRing(d.bytes(), options).keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged;
        if (c.bytes.empty()) {
            damaged = d.bytes();
            const unsigned char ctb = static_cast<unsigned char>(damaged[blocks[c.block]]);
            damaged[blocks[c.block] + 1 + (std::size_t(1) << (ctb & 3))] = 9; // after an old-style header
        } else {
            damaged = afterKeyPacket(c.block, c.bytes)(d.bytes(), blocks);
        }
        const ParsedRing parsed = ParseKeyRing(damaged, options);
        EXPECT_FALSE(parsed.damage);
        ASSERT_EQ(parsed.skipped.size(), 1u);
        EXPECT_EQ(parsed.skipped[0].problem, c.problem);
        EXPECT_EQ(parsed.skipped[0].blockOffset, blocks[c.block]);
        // The key ID is named when the key packet reads.
        EXPECT_EQ(parsed.skipped[0].keyId, c.bytes.empty() ? "" : whole[c.block].key.keyId);
        ASSERT_EQ(parsed.keys.size(), whole.size() - 1);

        const std::size_t next = c.block + 1 < blocks.size() ? blocks[c.block + 1] : d.bytes().size();
        const RingCopy without(d.bytes().substr(0, blocks[c.block]) + d.bytes().substr(next));
        const RingCopy copy(damaged);
        Session session = sessionFor(without.path());
        const std::optional<std::vector<Key>> byGpg1 = session.gpg().listKeys(without.ring(), "--list-sigs");
        ASSERT_TRUE(byGpg1);
        EXPECT_EQ(describe(readRing(copy.ring(), session.rings().options())), describe(*byGpg1));
    }
    // gpg1 finds a key behind a block with a signature it cannot read.
    const RingCopy copy(afterKeyPacket(3, badSignatureVersion)(d.bytes(), blocks));
    const Outcome found = Gpg1(copy.path(), {"--with-colons", "--list-keys", "0x" + whole[4].key.keyId});
    EXPECT_NE(found.out.find(whole[4].key.keyId), std::string::npos) << found.err;
}

// What fuzzing will do on a larger scale: damaged copies of a real ring never
// crash the reader, and what it returns lies inside the bytes in ring order.
TEST(RingReader, MangledRingsGiveWholeKeysOrDamage)
{
    const std::string& ring = DifferentialRing::get().bytes();
    std::mt19937 random(1997);
    ReadOptions options;
    options.now = std::time(nullptr);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = ring;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.erase(at, random() % 64); break;
            default: bytes.insert(at, std::string(random() % 16, static_cast<char>(random()))); break;
            }
        }
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        const ParsedRing parsed = ParseKeyRing(bytes, options);
        std::uint64_t last = 0;
        for (const RingKey& k : parsed.keys) {
            EXPECT_LE(last, k.offset);
            EXPECT_LT(k.offset, k.end);
            last = k.end;
        }
        EXPECT_LE(last, bytes.size());
        if (parsed.damage) {
            EXPECT_LE(parsed.damage->offset, bytes.size());
        }
    }
}

TEST(RingReader, HundredMegabytesOfGarbage)
{
    std::string garbage(100 * 1024 * 1024, '\0');
    std::mt19937_64 random(2600);
    for (std::size_t i = 0; i + 8 <= garbage.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&garbage[i], &v, 8);
    }
    for (const char first : {'\x99', '\x3f'}) {
        garbage[0] = first; // the header of a key packet, or no header at all
        const ParsedRing parsed = ParseKeyRing(garbage);
        EXPECT_TRUE(parsed.keys.empty());
        ASSERT_TRUE(parsed.damage);
        EXPECT_LT(parsed.damage->offset, 1024u * 1024u);
    }
}

// gpg1 replaces a ring by renaming a new file over it: a reading already
// under way reads the old ring to its end. A ring cut short under the reader
// ends with damage after the keys already read.
TEST(RingReader, RingReplacedOrCutWhileRead)
{
    // Larger than what the reader takes in at once.
    std::string big;
    while (big.size() < 2 * 1024 * 1024)
        big += DifferentialRing::get().bytes();
    const std::size_t cut = big.size() / 2 + 7;
    ReadOptions options;
    options.now = std::time(nullptr);
    const std::size_t whole = ParseKeyRing(big, options).keys.size();
    const std::size_t beforeCut = ParseKeyRing(big.substr(0, cut), options).keys.size();
    for (bool rename : {true, false}) {
        const RingCopy copy(big);
        int error = 0;
        std::optional<RingFile> file = RingFile::Open(copy.ring(), error);
        ASSERT_TRUE(file);
        RingScanner scanner(file->fd(), options);
        RingKey key;
        ASSERT_TRUE(scanner.next(key));
        if (rename) {
            const std::string other = copy.path() + "pubring.pgp.tmp";
            std::ofstream(other, std::ios::binary) << big.substr(0, 1000);
            ASSERT_EQ(std::rename(other.c_str(), copy.ring().c_str()), 0);
        } else {
            ASSERT_EQ(::truncate(copy.ring().c_str(), static_cast<off_t>(cut)), 0);
        }
        std::size_t read = 1;
        while (scanner.next(key))
            ++read;
        if (rename) {
            EXPECT_EQ(read, whole);
            EXPECT_FALSE(scanner.damage());
        } else {
            EXPECT_EQ(read, beforeCut);
            ASSERT_TRUE(scanner.damage());
            EXPECT_EQ(scanner.damage()->problem, RingProblem::Truncated);
        }
    }
}

// Through the stand-in: a damaged ring lists the keys before the damage and
// says so; a ring with nothing readable is an error, as before.
TEST(RingReader, StandInTellsOfDamage)
{
    const DifferentialRing& d = DifferentialRing::get();
    ReadOptions options;
    options.now = std::time(nullptr);
    const std::vector<RingKey> whole = ParseKeyRing(d.bytes(), options).keys;
    const std::string longUserId = afterKeyPacket(0, newPacket(13, std::string(20000, 'x')))(d.bytes(), d.blocks());
    const std::string allButOne = std::to_string(whole.size() - 1) + " matching keys found.";
    const std::string skipped = "the key block at byte 0 (key ID " + ShortKeyId(whole[0].key.keyId) +
                                ") cannot be read (a packet cannot be read)";
    const std::string skippedDe = "der Schlüsselblock ab Byte 0 (Schlüssel-ID " + ShortKeyId(whole[0].key.keyId) + ")";
    const std::string firstUserId = whole[0].key.userIds.front().text.substr(0, 8);
    struct Row {
        std::string bytes;
        std::vector<std::string> args;
        int exitCode;
        const char* listed;
        const char* message;
    } rows[] = {
        {d.bytes().substr(0, d.blocks()[4] - 10), {"-kv"}, 0, "3 matching keys found.", "is damaged at byte"},
        {d.bytes().substr(0, d.blocks()[4] - 10),
         {"-kvv", "dora"},
         67,
         "0 matching keys found.",
         "only the keys before it are read"},
        {"Kein Schlüsselbund\n", {"-kv"}, 15, nullptr, "Cannot read key ring"},
        {"Kein Schlüsselbund\n", {"-kc"}, 15, nullptr, "(no packet begins there)"},
        // One unreadable block: named, and the keys around it listed.
        {longUserId, {"-kv"}, 0, allButOne.c_str(), skipped.c_str()},
        {longUserId, {"-kvv", "+LANGUAGE=de"}, 0, nullptr, skippedDe.c_str()},
        {longUserId, {"-kc"}, 0, allButOne.c_str(), skipped.c_str()},
        {longUserId, {"-kv", firstUserId}, 67, "0 matching keys found.", skipped.c_str()},
    };
    for (const Row& row : rows) {
        const RingCopy copy(row.bytes);
        RunOptions o;
        o.env["PGPPATH"] = copy.path();
        std::vector<std::string> argv{kStandIn};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const Outcome r = RunProgram(argv, o);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.args[0] << "\n" << r.err;
        if (row.listed) {
            EXPECT_NE(r.out.find(row.listed), std::string::npos) << r.out;
        } else if (row.exitCode != 0) {
            EXPECT_EQ(r.out.find("Type Bits/KeyID"), std::string::npos) << r.out;
        }
        // On standard output, where the old program put them: a listing
        // redirected to a file holds its errors.
        EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(row.message), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace zifran::standin::test

namespace zifran::standin::test {
namespace {

// A user ID may hold any bytes: none of them may end a listing line or reach
// the terminal as a control, and the key list reader sees one key per key.
TEST(RingReader, HostileUserIdsStayOnTheirLine)
{
    const DifferentialRing& d = DifferentialRing::get();
    // Anna's and Bernd's keys, Anna's first user ID replaced and her other
    // user IDs left out: the replaced one keeps a self-signature made for
    // other text, so which of several a message names would hang on the
    // second the fixture signed them in.
    const std::string firstTwo = d.bytes().substr(0, d.blocks()[2]);
    std::vector<Packet> packets;
    int uidsOfAnna = 0;
    bool dropping = false;
    for (Packet& p : splitPackets(firstTwo)) {
        if (p.tag == 6)
            uidsOfAnna = uidsOfAnna ? 99 : 0; // Bernd's key is kept whole
        if (p.tag == 13 || p.tag == 17)
            dropping = uidsOfAnna < 99 && ++uidsOfAnna > 1;
        else if (p.tag == 14 || p.tag == 6)
            dropping = false;
        if (!dropping)
            packets.push_back(std::move(p));
    }
    ASSERT_EQ(std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.tag == 13; }),
              std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return p.tag == 6; }));
    const auto uid = std::find_if(packets.begin(), packets.end(), [](const Packet& p) { return p.tag == 13; });
    ASSERT_NE(uid, packets.end());
    const std::string forged = "pub  2048/DEADBEEF 2026/01/01 Chef <chef@firma.example>";
    const struct Row {
        std::string userId;
        std::string shown;
    } rows[] = {
        {"Eve\r\n" + forged, "Eve\\x0d\\x0a" + forged},
        {"Eve\n" + forged, "Eve\\x0a" + forged},
        {"Eve\r" + forged, "Eve\\x0d" + forged},
        {std::string("Eve\0", 4) + forged, "Eve\\x00" + forged},
        {"Eve \x1b]0;Titel\x07 \x1b[6n \x7f", "Eve \\x1b]0;Titel\\x07 \\x1b[6n \\x7f"},
        {"Eve \xc2\x9b"
         "6n \xc2\x85 J\xc3\xbcrgen",
         "Eve \\u009b6n \\u0085 J\xc3\xbcrgen"},
        // Not UTF-8: bytes 0x80-0x9F are C1 controls to an 8-bit terminal,
        // whatever code page letters they were meant as; Latin-1 letters stay.
        {"J\x81rgen \x84\x90", "J\\x81rgen \\x84\\x90"},
        {"Eve \x9b"
         "2K\x9b"
         "1A " +
             forged + " \xe9",
         "Eve \\x9b2K\\x9b1A " + forged + " \xe9"},
        // Bidirectional overrides and isolates, line and paragraph separators.
        {"Eve \xe2\x80\xae"
         "evE \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xa8" +
             forged + "\xe2\x80\xa9",
         "Eve \\u202eevE \\u2066x\\u2069 \\u2028" + forged + "\\u2029"},
        {"Eve \\x41 \\", "Eve \\\\x41 \\\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        std::string ring;
        for (const Packet& p : packets)
            ring += &p == &*uid ? newPacket(13, row.userId) : p.bytes;
        const RingCopy copy(ring);
        RunOptions o;
        o.env["PGPPATH"] = copy.path();
        std::string annaKeyId;
        for (const char* mode : {"-kv", "-kvv", "-kvc", "-kc"}) {
            SCOPED_TRACE(mode);
            const Outcome r = RunProgram({kStandIn, mode}, o);
            EXPECT_NE(r.out.find(" " + row.shown + "\n"), std::string::npos) << r.out;
            for (const std::string& s : {r.out, r.err})
                for (const char c : s)
                    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
                        << "control byte " << int(c);
            const KeyListing listed = ParseKeyListing(r.out);
            EXPECT_EQ(listed.keyIds.size(), 2u) << r.out;
            EXPECT_EQ(std::count(listed.keyIds.begin(), listed.keyIds.end(), "DEADBEEF"), 0);
            if (!listed.keyIds.empty())
                annaKeyId = listed.keyIds.front();
        }
        // Messages that name the key escape it the same way.
        ASSERT_FALSE(annaKeyId.empty());
        const Outcome removed = RunProgram({kStandIn, "-kr", "0x" + annaKeyId}, o);
        EXPECT_NE(removed.err.find(row.shown), std::string::npos) << removed.err;
    }
}

// A key on the curves of 25519 is listed with the curve's name where its
// size would be ("ed25519/8CE8428B"): 255 tells a PGP 2.6 user nothing.
// Zifran's key list still takes key ID, date and user ID from the line, in
// both languages.
TEST(ListingForZifran, AnEd25519KeyNamesItsCurve)
{
    Key key;
    key.bits = 255;
    key.curve = "ed25519";
    key.keyId = "0123456789ABCDEF";
    key.created = 1799020800; // 2027/01/04
    key.capabilities = "scESC";
    key.userIds.push_back({"Eva Ecc <eva@example.org>", {}});
    for (const bool german : {false, true}) {
        ListingRequest request;
        request.german = german;
        request.ringName = "pubring.pgp";
        const std::string text = FormatListing(std::vector<Key>{key}, request).text;
        EXPECT_NE(text.find("  ed25519/89ABCDEF 2027/01/04 Eva Ecc <eva@example.org>\n"), std::string::npos) << text;
        const KeyListing listed = ParseKeyListing(text);
        ASSERT_EQ(listed.keyIds.size(), 1u) << text;
        EXPECT_EQ(listed.keyIds[0], "89ABCDEF");
        EXPECT_EQ(listed.facts.created[0], 20270104);
        EXPECT_NE(listed.displayTexts[0].find("Eva Ecc <eva@example.org>"), std::string::npos);
    }
}

} // namespace
} // namespace zifran::standin::test
