/*
 * Sorts key material by key version and holds MD5 signatures to version 3 keys. SplitKeyBlocks
 * turns armour into packets through Dearmor, walks them with packetAt and cuts them into two
 * strings; TakeUnsignedKeys makes a further pass over the version 3 string. The later functions
 * judge what gpg reported: validSigFields picks the fields from the status lines, and
 * DigestAllowed and KeepMd5ToVersion3 apply the MD5 rule by fingerprint length. The functions keep
 * no state between calls.
 */
#include "tools/pgp/pgp2_compat.h"

#include "tools/pgp/ring_bytes.h"
#include "tools/pgp/ring_packets.h"

#include <cstdint>
#include <algorithm>
#include <map>

namespace zifran::standin::pgp2 {

namespace {

// Strips the right end only, so CRLF files and trailing blanks are accepted, while an indented
// BEGIN line is not recognised.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// The offsets count from the start of the whole data, not from the packet. The bytes from `start`
// up to `end` can be copied out as a complete packet.
struct Packet {
    int tag = 0;
    std::size_t start = 0, end = 0; // header included
    std::size_t body = 0;
};

// One packet at `at`; nullopt for lengths a key file never has (partial) or
// a packet running past the end.
std::optional<Packet> packetAt(std::string_view data, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    if (at >= data.size() || !(byte(at) & 0x80))
        return std::nullopt;
    Packet p;
    p.start = at;
    const std::uint8_t ctb = byte(at);
    std::size_t pos = at + 1;
    std::uint64_t length = 0;
    // Bit 6 marks the new format, with a six-bit tag and the length form chosen by the next byte.
    // The old format has a four-bit tag and keeps the length type in the low two bits.
    if (ctb & 0x40) {
        p.tag = ctb & 0x3f;
        if (pos >= data.size())
            return std::nullopt;
        const std::uint8_t first = byte(pos++);
        if (first < 192) {
            length = first;
        } else if (first < 224) {
            if (pos >= data.size())
                return std::nullopt;
            // The two-byte form starts where the one-byte form stops, hence the 192 added: bytes
            // 193 and 10 give 256 + 10 + 192 = 458.
            length = ((first - 192u) << 8) + byte(pos++) + 192u;
        } else if (first == 255) {
            if (pos + 4 > data.size())
                return std::nullopt;
            for (int i = 0; i < 4; ++i)
                length = (length << 8) | byte(pos++);
        } else {
            return std::nullopt;
        }
    } else {
        p.tag = (ctb >> 2) & 0x0f;
        const int type = ctb & 3;
        if (type == 3) {
            // Type 3 states no length, so the packet takes all the remaining data and is the last
            // one.
            length = data.size() - pos;
        } else {
            const int n = 1 << type;
            if (pos + static_cast<std::size_t>(n) > data.size())
                return std::nullopt;
            for (int i = 0; i < n; ++i)
                length = (length << 8) | byte(pos++);
        }
    }
    // Compared by subtraction because pos + length could wrap round for a huge length; pos is
    // never past the end here, so the difference cannot go below zero.
    if (length > data.size() - pos)
        return std::nullopt;
    p.body = pos;
    p.end = pos + static_cast<std::size_t>(length);
    return p;
}

} // namespace

// Goes line by line through three states: Outside skips text until a BEGIN line, Headers runs to
// the blank line, and Body gathers digits. Several blocks are decoded one after another into the
// same output.
std::optional<std::string> Dearmor(std::string_view text)
{
    std::string out;
    bool any = false;
    std::size_t at = 0;
    enum class State { Outside, Headers, Body } state = State::Outside;
    std::string digits; // of the block in hand, padding left off
    // Decodes one block's digits; false for a length base64 cannot have.
    const auto flush = [&] {
        // One digit left over carries only six bits, which is less than a byte.
        if (digits.size() % 4 == 1)
            return false;
        std::uint32_t bits = 0;
        int n = 0;
        for (char c : digits) {
            bits = (bits << 6) | static_cast<std::uint32_t>(ring::Base64Value(c));
            if (++n == 4) {
                out += static_cast<char>((bits >> 16) & 0xff);
                out += static_cast<char>((bits >> 8) & 0xff);
                out += static_cast<char>(bits & 0xff);
                bits = 0;
                n = 0;
            }
        }
        // Two digits hold 12 bits, the low four being filler: "QQ" is 16, 16, so 1040 >> 4 = 65,
        // the letter A. Three digits hold 18 bits, giving two bytes and two bits of filler.
        if (n == 2)
            out += static_cast<char>((bits >> 4) & 0xff);
        else if (n == 3) {
            out += static_cast<char>((bits >> 10) & 0xff);
            out += static_cast<char>((bits >> 2) & 0xff);
        }
        digits.clear();
        return true;
    };
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = trimmed(text.substr(at, eol - at));
        // For a last line without a newline this goes one past the size, which ends the loop.
        at = eol + 1;
        switch (state) {
        case State::Outside:
            // A clear-signed message has plain text after its headers, not base64, so its BEGIN
            // line is passed over. The signature block further down has a BEGIN line of its own
            // and is decoded.
            if (line.rfind("-----BEGIN PGP ", 0) == 0 && line.find("SIGNED MESSAGE") == std::string_view::npos)
                state = State::Headers;
            break;
        case State::Headers:
            if (line.empty())
                state = State::Body;
            else if (line.find(':') == std::string_view::npos)
                return std::nullopt;
            break;
        case State::Body:
            // The checksum line or the end line closes the block.
            if (line.rfind("-----END PGP ", 0) == 0 || (!line.empty() && line[0] == '=')) {
                // After a checksum line the state is already Outside, so the END line that follows
                // it is skipped like other text.
                if (!flush())
                    return std::nullopt;
                any = true;
                state = State::Outside;
                break;
            }
            for (char c : line) {
                if (c == '=')
                    break;
                if (ring::Base64Value(c) < 0)
                    return std::nullopt;
                digits += c;
            }
            break;
        }
    }
    // A block left open at the end fails the whole text, even when earlier blocks were decoded.
    if (!any || state != State::Outside)
        return std::nullopt;
    return out;
}

std::optional<KeyBlocks> SplitKeyBlocks(std::string_view file)
{
    std::string binary;
    // A packet's first byte has its high bit set and armour is ASCII, so one byte tells the two
    // apart. An empty file takes the armour path and yields nullopt.
    if (!file.empty() && (static_cast<std::uint8_t>(file[0]) & 0x80)) {
        binary.assign(file);
    } else {
        std::optional<std::string> decoded = Dearmor(file);
        if (!decoded)
            return std::nullopt;
        binary = std::move(*decoded);
    }
    KeyBlocks blocks;
    // Packets ahead of the first primary key go to `others`.
    std::string* current = &blocks.others;
    for (std::size_t at = 0; at < binary.size();) {
        const std::optional<Packet> p = packetAt(binary, at);
        if (!p)
            return std::nullopt;
        blocks.secretKeys = blocks.secretKeys || p->tag == 5 || p->tag == 7;
        const bool keyPacket = p->tag == 5 || p->tag == 6 || p->tag == 7 || p->tag == 14;
        // The algorithm of a version 4 key is at offset 5, after the version byte and four bytes
        // of time, so the body must have at least six bytes.
        if (keyPacket && p->body + 5 < p->end && binary[p->body] == 4) {
            const int algorithm = static_cast<std::uint8_t>(binary[p->body + 5]);
            blocks.curveKeys = blocks.curveKeys || algorithm == 18 || algorithm == 19 || algorithm == 22;
        }
        // Only a primary key, tag 5 or 6, switches the target. User IDs, signatures and subkeys
        // follow the primary key before them, which keeps a block whole.
        if ((p->tag == 6 || p->tag == 5) && p->body < p->end) {
            const int version = static_cast<std::uint8_t>(binary[p->body]);
            current = version == 2 || version == 3 ? &blocks.version3 : &blocks.others;
        }
        current->append(binary, p->start, p->end - p->start);
        at = p->end;
    }
    return blocks;
}

std::string TakeUnsignedKeys(std::string& version3, const std::function<bool(std::uint64_t)>& inRing)
{
    std::string kept, taken;
    std::string_view bytes(version3);
    std::size_t start = 0, at = 0;
    std::uint64_t keyId = 0;
    bool readable = false, afterUserId = false, selfSigned = false;
    // Judges the block from `start` to `end` by the flags gathered so far, so it has to run before
    // they are reset for the next key. Bytes ahead of the first public key are kept, because
    // `readable` is still false.
    const auto close = [&](std::size_t end) {
        if (end > start)
            (readable && !selfSigned && !inRing(keyId) ? taken : kept).append(bytes.substr(start, end - start));
        start = end;
    };
    while (at < bytes.size()) {
        const std::optional<Packet> p = packetAt(bytes, at);
        // Returns before version3 is assigned, so data that cannot be followed leaves it as it
        // was.
        if (!p)
            return {};
        const std::string_view body = bytes.substr(p->body, p->end - p->body);
        if (p->tag == 6) {
            close(p->start);
            const std::optional<ring::KeyPacket> key = ring::ParseKeyPacket(body);
            readable = key.has_value();
            keyId = key ? key->keyId : 0;
            afterUserId = selfSigned = false;
        } else if (p->tag == 13) {
            // Signatures between the key and its first user ID do not count as self-signatures.
            afterUserId = true;
        } else if (p->tag == 2 && afterUserId) {
            const std::optional<ring::SigPacket> sig = ring::ParseSignature(body, 0);
            // Counts a signature whose issuer is the key itself and whose class is one of the
            // certifications, 0x10 to 0x13. One is enough for the block.
            selfSigned = selfSigned || (sig && sig->issuer == keyId && sig->cls >= 0x10 && sig->cls <= 0x13);
        } else if (p->tag == 5 || p->tag == 7 || p->tag == 14) {
            // Only a tag 6 packet can set this again, so a single such packet keeps the rest of
            // the span, up to the next public key, in version3.
            readable = false; // secret keys and subkeys stay gpg1's
        }
        at = p->end;
    }
    // No key packet follows the last block, so it is closed here. `bytes` looks into version3,
    // which is why the assignment comes after.
    close(bytes.size());
    version3 = std::move(kept);
    return taken;
}

std::optional<std::int64_t> SignatureMade(std::string_view packets)
{
    const std::optional<Packet> p = packetAt(packets, 0);
    if (!p || p->tag != 2)
        return std::nullopt;
    // Expiry plays no part in when it was made.
    const std::optional<ring::SigPacket> sig = ring::ParseSignature(packets.substr(p->body, p->end - p->body), 0);
    if (!sig || sig->version == 0)
        return std::nullopt;
    return sig->created;
}

bool IsVersion3Fingerprint(std::string_view hex)
{
    return hex.size() == 32;
}

RecipientMix MixOf(const std::vector<std::string>& fingerprints)
{
    std::size_t v3 = 0;
    for (const std::string& f : fingerprints)
        v3 += IsVersion3Fingerprint(f) ? 1 : 0;
    // Tested first so that an empty list gives NoVersion3; the comparison below would find 0 == 0
    // and say AllVersion3.
    if (v3 == 0)
        return RecipientMix::NoVersion3;
    return v3 == fingerprints.size() ? RecipientMix::AllVersion3 : RecipientMix::Mixed;
}

bool DigestAllowed(int digestAlgo, std::string_view signerFingerprint)
{
    return digestAlgo != kMd5 || IsVersion3Fingerprint(signerFingerprint);
}

void KeepMd5ToVersion3(std::vector<Key>& listed)
{
    std::map<std::string, std::string> fingerprints;
    // The map is filled before any verdict is looked at, since a signer may be listed after the
    // key it signed. emplace keeps the first entry where a key ID occurs twice.
    for (const Key& key : listed)
        fingerprints.emplace(key.keyId, key.fingerprint);
    for (Key& key : listed) {
        for (UserId& uid : key.userIds) {
            for (Signature& sig : uid.signatures) {
                if (sig.digestAlgo != kMd5 || sig.status != '!')
                    continue;
                const auto signer = fingerprints.find(sig.keyId);
                // Both the signed key and the signer must be version 3. A signer that is not
                // listed has no known fingerprint, so its signature becomes '%' as well.
                const bool pgp2 = IsVersion3Fingerprint(key.fingerprint) && signer != fingerprints.end() &&
                                  IsVersion3Fingerprint(signer->second);
                if (!pgp2)
                    sig.status = '%';
            }
        }
    }
}

namespace {

// VALIDSIG: fingerprint, date, time stamp, expiry, version, reserved,
// public key algorithm, hash algorithm, class, primary key's fingerprint.
std::vector<std::string> validSigFields(const std::vector<StatusLine>& status)
{
    std::vector<std::string> fields;
    for (const StatusLine& line : status) {
        if (line.keyword != "VALIDSIG")
            continue;
        // With several VALIDSIG lines the last one counts.
        fields.clear();
        std::size_t at = 0;
        // The bound includes the size itself, so an empty string or a trailing blank still gives
        // an empty field. "a b" gives "a" and "b", after which `at` is 4 and the loop ends.
        while (at <= line.args.size()) {
            const std::size_t blank = std::min(line.args.find(' ', at), line.args.size());
            fields.push_back(line.args.substr(at, blank - at));
            at = blank + 1;
        }
    }
    return fields;
}

} // namespace

int SignatureDigest(const std::vector<StatusLine>& status)
{
    const std::vector<std::string> f = validSigFields(status);
    // Field 7, counted from 0, is the hash algorithm. The limit of three characters keeps
    // std::stoi within range.
    return f.size() > 7 && f[7].size() <= 3 && !f[7].empty() ? std::stoi(f[7]) : 0;
}

bool Md5FromNewerKey(const std::vector<StatusLine>& status)
{
    const std::vector<std::string> f = validSigFields(status);
    // Field 9 is the primary key's fingerprint; a shorter line falls back to field 0, the key that
    // signed.
    return SignatureDigest(status) == kMd5 && !f.empty() && !DigestAllowed(kMd5, f.size() > 9 ? f[9] : f[0]);
}

} // namespace zifran::standin::pgp2
