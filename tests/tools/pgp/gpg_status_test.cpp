/*
 * Checks how gpg's machine-readable status output is read, using hand-written status lines, so no
 * gpg process runs here. A small helper turns raw text into parsed lines, and the tables below
 * feed these in order to the functions that judge a run. ClassifyDecryption also gets gpg's exit
 * code and the number of bytes written, because the status lines alone cannot settle some
 * outcomes. The tests share no state and can run in any order.
 */
#include "tools/pgp/gpg_status.h"

#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

// Builds a run's status sequence in the order given, which matters because later lines can
// override earlier ones. A string passed here must be a status line with a keyword: the parse
// result is dereferenced without a check.
std::vector<StatusLine> lines(std::initializer_list<const char*> raw)
{
    std::vector<StatusLine> out;
    for (const char* l : raw)
        out.push_back(*ParseStatusLine(l));
    return out;
}

TEST(GpgStatus, ParsesStatusLinesOnly)
{
    // The trailing carriage return must not end up in the arguments. The %20 stays encoded at this
    // stage; names are decoded only when a run is classified.
    const auto s = ParseStatusLine("[GNUPG:] PLAINTEXT 62 1797740315 brief%20neu.txt\r");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->keyword, "PLAINTEXT");
    EXPECT_EQ(s->args, "62 1797740315 brief%20neu.txt");
    // A keyword with nothing after it is a valid line with empty arguments, not a parse failure.
    EXPECT_EQ(ParseStatusLine("[GNUPG:] GOT_IT")->args, "");
    EXPECT_FALSE(ParseStatusLine("gpg: Good signature"));
    // The prefix alone is not enough: without a keyword there is no status line.
    EXPECT_FALSE(ParseStatusLine("[GNUPG:] "));
}

using Kind = DecryptOutcome::Kind;

// One gpg run and the verdict expected for it. The last member has a default, so rows that do not
// depend on the byte count can leave it out.
struct Case {
    const char* name;
    std::vector<StatusLine> status;
    int exit;
    Kind kind;
    SignatureCheck signature;
    std::uint64_t written = 0; // bytes gpg1 wrote
};

TEST(GpgStatus, ClassifiesDecryptionRuns)
{
    // Rows are also picked by index after the loop (0 and 7), so add new ones at the end. A
    // rejected pass phrase does not decide the result if a later attempt or another key succeeds,
    // and BADMDC means damaged even when plaintext was already announced.
    const Case cases[] = {
        {"signed_and_encrypted",
         lines({"[GNUPG:] ENC_TO A4A76FA627CD2F8A 1 0", "[GNUPG:] NEED_PASSPHRASE A4A7 7891 1 0",
                "[GNUPG:] BAD_PASSPHRASE A4A76FA627CD2F8A", "[GNUPG:] NEED_PASSPHRASE A4A7 7891 1 0",
                "[GNUPG:] GOOD_PASSPHRASE", "[GNUPG:] BEGIN_DECRYPTION",
                "[GNUPG:] PLAINTEXT 62 1797740315 Gr%C3%BC%C3%9Fe.txt", "[GNUPG:] GOODSIG 6671E92218874016 Anna",
                "[GNUPG:] DECRYPTION_OKAY", "[GNUPG:] END_DECRYPTION"}),
         0, Kind::Plaintext, SignatureCheck::Good},
        {"second_key_opens_it",
         lines({"[GNUPG:] ENC_TO 1111 1 0", "[GNUPG:] ENC_TO 2222 1 0", "[GNUPG:] NEED_PASSPHRASE 1111 1111 1 0",
                "[GNUPG:] BAD_PASSPHRASE 1111", "[GNUPG:] ERROR pkdecrypt_failed 11",
                "[GNUPG:] NEED_PASSPHRASE 2222 2222 1 0", "[GNUPG:] GOOD_PASSPHRASE", "[GNUPG:] BEGIN_DECRYPTION",
                "[GNUPG:] PLAINTEXT 62 0 a", "[GNUPG:] DECRYPTION_OKAY", "[GNUPG:] END_DECRYPTION"}),
         0, Kind::Plaintext, SignatureCheck::None},
        {"wrong_pass_phrase",
         lines({"[GNUPG:] ENC_TO A4A76FA627CD2F8A 1 0", "[GNUPG:] NEED_PASSPHRASE A4A7 7891 1 0",
                "[GNUPG:] BAD_PASSPHRASE A4A76FA627CD2F8A", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_FAILED",
                "[GNUPG:] END_DECRYPTION"}),
         2, Kind::BadPassPhrase, SignatureCheck::None},
        {"no_secret_key",
         lines({"[GNUPG:] ENC_TO A4A76FA627CD2F8A 1 0", "[GNUPG:] NO_SECKEY A4A76FA627CD2F8A",
                "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_FAILED", "[GNUPG:] END_DECRYPTION"}),
         2, Kind::NoSecretKey, SignatureCheck::None},
        {"wrong_conventional_pass_phrase",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_FAILED",
                "[GNUPG:] END_DECRYPTION"}),
         2, Kind::BadPassPhrase, SignatureCheck::None},
        {"manipulated",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] PLAINTEXT 62 0 x",
                "[GNUPG:] BADMDC", "[GNUPG:] END_DECRYPTION"}),
         2, Kind::Damaged, SignatureCheck::None},
        {"clear_signed_bad", lines({"[GNUPG:] PLAINTEXT 74 0 ", "[GNUPG:] BADSIG 6671E92218874016 Anna"}), 1,
         Kind::Plaintext, SignatureCheck::Bad},
        {"signed_unknown_key",
         lines({"[GNUPG:] PLAINTEXT 62 0 a", "[GNUPG:] ERRSIG 1111222233334444 1 8 00 0 9",
                "[GNUPG:] NO_PUBKEY 1111222233334444"}),
         2, Kind::Plaintext, SignatureCheck::NoKey},
        {"detached_signature", lines({"[GNUPG:] SIG_ID x 2026-12-20 1", "[GNUPG:] GOODSIG 6671E92218874016 Anna"}), 0,
         Kind::DetachedSignature, SignatureCheck::Good},
        {"not_pgp", lines({"[GNUPG:] NODATA 1", "[GNUPG:] NODATA 2"}), 2, Kind::NotPgp, SignatureCheck::None},
        {"broken_compression", lines({"[GNUPG:] PLAINTEXT 62 0 a"}), 2, Kind::Incomplete, SignatureCheck::None},
        // A message without integrity check, cut short, or a write that failed:
        // the status is that of success, only the exit code tells.
        {"truncated_without_mdc",
         lines({"[GNUPG:] ENC_TO 769EB89C9B232F74 1 0", "[GNUPG:] NEED_PASSPHRASE 769E 769E 1 0",
                "[GNUPG:] GOOD_PASSPHRASE", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 0 9",
                "[GNUPG:] PLAINTEXT 62 1797749173 big", "[GNUPG:] PLAINTEXT_LENGTH 2000000", "[GNUPG:] DECRYPTION_OKAY",
                "[GNUPG:] END_DECRYPTION"}),
         2, Kind::Incomplete, SignatureCheck::None, 999083},
        {"truncated_with_mdc",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] PLAINTEXT 62 0 big",
                "[GNUPG:] PLAINTEXT_LENGTH 2000000", "[GNUPG:] BADMDC", "[GNUPG:] DECRYPTION_FAILED",
                "[GNUPG:] END_DECRYPTION"}),
         2, Kind::Damaged, SignatureCheck::None},
        {"bad_signature_and_an_error",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] PLAINTEXT 74 0 a",
                "[GNUPG:] BADSIG 6671E92218874016 Anna", "[GNUPG:] DECRYPTION_OKAY"}),
         2, Kind::Incomplete, SignatureCheck::Bad},
        // A signature that cannot be checked ends gpg1 with 2 as a failure does:
        // binary data of known length must then be all there.
        {"unknown_signer_all_written",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] PLAINTEXT 62 0 a",
                "[GNUPG:] PLAINTEXT_LENGTH 600000", "[GNUPG:] ERRSIG 1111222233334444 1 8 00 0 9",
                "[GNUPG:] DECRYPTION_OKAY"}),
         2, Kind::Plaintext, SignatureCheck::NoKey, 600000},
        {"unknown_signer_short_write",
         lines({"[GNUPG:] NEED_PASSPHRASE_SYM 7 3 2", "[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] PLAINTEXT 62 0 a",
                "[GNUPG:] PLAINTEXT_LENGTH 600000", "[GNUPG:] ERRSIG 1111222233334444 1 8 00 0 9",
                "[GNUPG:] DECRYPTION_OKAY"}),
         2, Kind::Incomplete, SignatureCheck::NoKey, 241664},
    };
    for (const Case& c : cases) {
        // The count matters against PLAINTEXT_LENGTH: with an unknown signer and exit code 2,
        // 600000 of 600000 bytes is plaintext, but 241664 of 600000 is incomplete.
        const DecryptOutcome o = ClassifyDecryption(c.status, c.exit, c.written);
        EXPECT_EQ(o.kind, c.kind) << c.name;
        // The signature is judged apart from the kind: a run can be incomplete and still report a
        // bad signature.
        EXPECT_EQ(o.signature, c.signature) << c.name;
    }
    // Percent escapes are decoded as UTF-8 bytes: %C3%BC becomes ü and %C3%9F becomes ß.
    EXPECT_EQ(ClassifyDecryption(cases[0].status, 0, 0).storedName, "Grüße.txt");
    // Row 7 is signed_unknown_key. The signer's ID must be available even though the signature
    // could not be checked.
    EXPECT_EQ(ClassifyDecryption(cases[7].status, 2, 0).signerKeyId, "1111222233334444");
}

// PGP 2.6's messages have no integrity protection; newer ones have an MDC
// or, from GnuPG 2.3 on, AEAD; a signed-only message is not decrypted at all.
TEST(GpgStatus, WithoutIntegrityProtectionOnlyForMessagesDecryptedWithout)
{
    // The first DECRYPTION_INFO number tells of an MDC and the optional third of AEAD. So "2 9" is
    // protected even without GOODMDC, "0 9 2" is protected by AEAD, and "0 9 0" by neither.
    // Decryption with no DECRYPTION_INFO at all counts as unprotected.
    const struct {
        std::vector<StatusLine> status;
        bool without;
    } rows[] = {
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 0 1", "[GNUPG:] END_DECRYPTION"}), true},
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] END_DECRYPTION"}), true},
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 2 9", "[GNUPG:] GOODMDC"}), false},
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 2 9"}), false},
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 0 9 2"}), false},
        {lines({"[GNUPG:] BEGIN_DECRYPTION", "[GNUPG:] DECRYPTION_INFO 0 9 0"}), true},
        {lines({"[GNUPG:] PLAINTEXT 62 0 brief.txt", "[GNUPG:] GOODSIG 1122334455667788 Anna"}), false},
    };
    // The rows have no names, so the message gives the index, found by pointer subtraction. This
    // needs r to be a reference into the array; a copy would have an unrelated address.
    for (const auto& r : rows)
        EXPECT_EQ(WithoutIntegrityProtection(r.status), r.without) << "row " << &r - rows;
}

TEST(GpgStatus, PassPhraseRejectedLooksAtTheLastAnswer)
{
    // An earlier accepted pass phrase does not hide a later rejection, as when a run needs more
    // than one.
    EXPECT_TRUE(PassPhraseRejected(lines({"[GNUPG:] GOOD_PASSPHRASE", "[GNUPG:] BAD_PASSPHRASE 1"})));
    EXPECT_FALSE(PassPhraseRejected(lines({"[GNUPG:] BAD_PASSPHRASE 1", "[GNUPG:] GOOD_PASSPHRASE"})));
    // Giving no pass phrase at all counts as a rejection too.
    EXPECT_TRUE(PassPhraseRejected(lines({"[GNUPG:] MISSING_PASSPHRASE"})));
    // GnuPG 2 with loopback pin entry: only the agent's error code tells.
    EXPECT_TRUE(PassPhraseRejected(lines({"[GNUPG:] ERROR pkdecrypt_failed 67108875"})));
    // The same code counts under FAILURE and for another operation, so detection must not be tied
    // to ERROR or to pkdecrypt_failed.
    EXPECT_TRUE(PassPhraseRejected(lines({"[GNUPG:] FAILURE sign 67108875"})));
    // Same keyword and operation as the accepted case, but another code: a failed decryption alone
    // does not mean a wrong pass phrase.
    EXPECT_FALSE(PassPhraseRejected(lines({"[GNUPG:] ERROR pkdecrypt_failed 67108881"})));
    // The whole field must be a number; a parser that stopped at the x would read 11.
    EXPECT_FALSE(PassPhraseRejected(lines({"[GNUPG:] ERROR keydb_search 11x"})));
    // With no status lines there was no answer, so nothing was rejected.
    EXPECT_FALSE(PassPhraseRejected({}));
}

} // namespace
} // namespace zifran::standin
