/*
 * Runs ParseArguments on word lists and compares the ParsedArguments it returns; the tests open no
 * files themselves. Two tables drive the parameterized tests: accepted rows are checked field by
 * field against the resulting command, refused rows against the problem and the word at fault.
 * Each row becomes a test of its own, so rows share no state and their order does not matter. The
 * single tests at the end cover what the rows have no column for: overrides, the signed file, the
 * signer and the length limit.
 */
#include "tools/pgp/arguments.h"

#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

using Args = std::vector<std::string>;
using Strings = std::vector<std::string>;

// The letters of a command as one text, so a table row can state them: e c s b t a w p m.
std::string letters(const Command& c)
{
    // The text follows the order of this list, not the order typed, and a flag counts once however
    // often its letter was given. So "-tsa" comes out as "sta" and "-csww" as "csw"; a table row
    // must state its letters in this order. A new flag needs an entry here, or the rows cannot see
    // it.
    std::string s;
    for (auto [on, l] : {std::pair{c.publicKey, 'e'},
                         {c.conventional, 'c'},
                         {c.sign, 's'},
                         {c.detached, 'b'},
                         {c.textMode, 't'},
                         {c.armor, 'a'},
                         {c.wipe, 'w'},
                         {c.recoverName, 'p'},
                         {c.eyesOnly, 'm'}})
        if (on)
            s += l;
    return s;
}

// Filled by position, so a new field belongs at the end with a default, or the existing rows
// shift. For the optional fields {} means the word was not given, while "" means it was given and
// empty.
struct Row {
    const char* name;
    Args args;
    Action action;
    std::string letters;
    // For -kx this is the file to write, for -ka the file to read keys from. Commands that work on
    // the ring alone, such as -kr, leave it empty.
    std::string file;
    Strings recipients = {};
    // The names given with -@, as typed: the parser passes the name on and does not put the list's
    // contents into recipients.
    Strings recipientFiles = {};
    std::optional<std::string> output = {};
    // "-kvv" followed by an empty word gives "", whereas "-kv" alone gives no value. The
    // comparison keeps the two apart, so a parser that dropped the empty word would fail here.
    std::optional<std::string> userId = {};
    std::optional<std::string> ring = {};
    // "-kvv", "-kvc" and "-kc" all end in Action::KeyView and differ only in this mode. Rows that
    // list nothing are compared too, and expect Plain.
    ListMode listMode = ListMode::Plain;
};

class ArgumentForms : public testing::TestWithParam<Row> {};

TEST_P(ArgumentForms, GiveTheCommand)
{
    const Row& r = GetParam();
    const ParsedArguments p = ParseArguments(r.args);
    // A refused command line ends the row here and prints the word at fault, since comparing the
    // fields of a refused command would only add noise.
    ASSERT_EQ(p.problem, ArgumentProblem::None) << p.word;
    EXPECT_EQ(p.command.action, r.action);
    EXPECT_EQ(letters(p.command), r.letters);
    EXPECT_EQ(p.command.file, r.file);
    EXPECT_EQ(p.command.recipients, r.recipients);
    EXPECT_EQ(p.command.recipientFiles, r.recipientFiles);
    EXPECT_EQ(p.command.outputFile, r.output);
    EXPECT_EQ(p.command.userId, r.userId);
    EXPECT_EQ(p.command.ring, r.ring);
    EXPECT_EQ(p.command.listMode, r.listMode);
}

// A single word after -kv can be a ring or a user: "pubring.pgp" and "FREUNDE.PGP" are taken as
// rings, "anna" as a user ID. With two words the user ID comes first and the ring second. An empty
// word among the recipients disappears, but an empty user ID is kept.
const Row kForms[] = {
    // What the encryption window composes.
    {"ea_one", {"-ea", "/t/BRIEF.TXT", "Greta"}, Action::Encrypt, "ea", "/t/BRIEF.TXT", {"Greta"}, {}},
    {"esa_two",
     {"-esa", "/t/BRIEF.TXT", "Greta", "Kurt"},
     Action::Encrypt,
     "esa",
     "/t/BRIEF.TXT",
     {"Greta", "Kurt"},
     {}},
    {"esaw_list",
     {"-esaw", "/t/B.TXT", "-@/z/empfang.lst"},
     Action::Encrypt,
     "esaw",
     "/t/B.TXT",
     {},
     {"/z/empfang.lst"}},
    {"list_separate", {"-e", "b.txt", "-@", "/z/e.lst"}, Action::Encrypt, "e", "b.txt", {}, {"/z/e.lst"}},
    {"ew_key_ids",
     {"-ew", "b.txt", "0x0DDC1E4D", "0x12345678"},
     Action::Encrypt,
     "ew",
     "b.txt",
     {"0x0DDC1E4D", "0x12345678"},
     {}},
    {"double_wipe", {"-esaww", "b.txt", "Greta"}, Action::Encrypt, "esaw", "b.txt", {"Greta"}, {}},
    {"conventional", {"-ca", "b.txt"}, Action::Encrypt, "ca", "b.txt", {}, {}},
    {"conventional_signed", {"-csww", "b.txt"}, Action::Encrypt, "csw", "b.txt", {}, {}},
    {"clear_signed", {"-tsa", "b.txt", "Greta"}, Action::Encrypt, "sta", "b.txt", {"Greta"}, {}},
    {"sign_only", {"-s", "b.txt"}, Action::Encrypt, "s", "b.txt", {}, {}},
    {"separate_signature", {"-sb", "b.txt"}, Action::Encrypt, "sb", "b.txt", {}, {}},
    {"separate_signature_armored", {"-sbta", "b.txt"}, Action::Encrypt, "sbta", "b.txt", {}, {}},
    {"text_encrypt", {"-eta", "b.txt", "Greta"}, Action::Encrypt, "eta", "b.txt", {"Greta"}, {}},
    {"encrypt_output", {"-e", "b.txt", "Greta", "-o", "x.pgp"}, Action::Encrypt, "e", "b.txt", {"Greta"}, {}, "x.pgp"},
    {"empty_words_dropped", {"-e", "b.txt", "", "Greta"}, Action::Encrypt, "e", "b.txt", {"Greta"}, {}},
    // What the decryption window composes.
    {"decrypt", {"/d/BRIEF.ASC"}, Action::Decrypt, "", "/d/BRIEF.ASC", {}, {}},
    {"decrypt_target",
     {"/d/BRIEF.ASC", "-o", "/d/BRIEF.TXT"},
     Action::Decrypt,
     "",
     "/d/BRIEF.ASC",
     {},
     {},
     "/d/BRIEF.TXT"},
    {"recover", {"-p", "a.pgp"}, Action::Decrypt, "p", "a.pgp", {}, {}},
    {"eyes_only", {"-m", "a.pgp"}, Action::Decrypt, "m", "a.pgp", {}, {}},
    {"both_with_target", {"-pm", "a.pgp", "-o", "t"}, Action::Decrypt, "pm", "a.pgp", {}, {}, "t"},
    {"attached_target", {"a.pgp", "-ot.txt"}, Action::Decrypt, "", "a.pgp", {}, {}, "t.txt"},
    // What the key management window composes.
    {"add",
     {"-ka", "/p/keys.asc", "/P/PUBRING.PGP"},
     Action::KeyAdd,
     "",
     "/p/keys.asc",
     {},
     {},
     {},
     {},
     "/P/PUBRING.PGP"},
    {"add_default_ring", {"-ka", "/p/keys.asc"}, Action::KeyAdd, "", "/p/keys.asc", {}, {}},
    {"remove",
     {"-kr", "0x0DDC1E4D", "/P/PUBRING.PGP"},
     Action::KeyRemove,
     "",
     "",
     {},
     {},
     {},
     "0x0DDC1E4D",
     "/P/PUBRING.PGP"},
    {"extract",
     {"-kx", "anna", "/p/anna", "/P/PUBRING.PGP"},
     Action::KeyExtract,
     "",
     "/p/anna",
     {},
     {},
     {},
     "anna",
     "/P/PUBRING.PGP"},
    {"extract_armor", {"-kxa", "", "/p/all"}, Action::KeyExtract, "a", "/p/all", {}, {}, {}, "", {}},
    {"fingerprint",
     {"-kvc", "anna", "r.pgp"},
     Action::KeyView,
     "",
     "",
     {},
     {},
     {},
     "anna",
     "r.pgp",
     ListMode::Fingerprint},
    {"sign_key", {"-ks", "0x0DDC1E4D"}, Action::KeySign, "", "", {}, {}, {}, "0x0DDC1E4D", {}},
    {"remove_signature", {"-krs", "anna", "r.pgp"}, Action::KeyRemoveSig, "", "", {}, {}, {}, "anna", "r.pgp"},
    {"view_all_sigs",
     {"-kvv", "", "/P/PUBRING.PGP"},
     Action::KeyView,
     "",
     "",
     {},
     {},
     {},
     "",
     "/P/PUBRING.PGP",
     ListMode::Signatures},
    {"check_all",
     {"-kc", "", "/P/PUBRING.PGP"},
     Action::KeyView,
     "",
     "",
     {},
     {},
     {},
     "",
     "/P/PUBRING.PGP",
     ListMode::Check},
    {"edit", {"-ke", "anna", "r.pgp"}, Action::KeyEdit, "", "", {}, {}, {}, "anna", "r.pgp"},
    {"help", {"-h"}, Action::Help, "", "", {}, {}},
    {"generate", {"-kg"}, Action::KeyGenerate, "", "", {}, {}},
    // What keyliste.bat runs, and the other listing forms.
    {"view_ring", {"-kv", "pubring.pgp"}, Action::KeyView, "", "", {}, {}, {}, {}, "pubring.pgp"},
    {"view_ring_upper", {"-kv", "FREUNDE.PGP"}, Action::KeyView, "", "", {}, {}, {}, {}, "FREUNDE.PGP"},
    {"view_user", {"-kv", "anna"}, Action::KeyView, "", "", {}, {}, {}, "anna", {}},
    {"view_user_ring", {"-kv", "anna", "pubring.pgp"}, Action::KeyView, "", "", {}, {}, {}, "anna", "pubring.pgp"},
    {"view_default", {"-kv"}, Action::KeyView, "", "", {}, {}, {}, {}, {}},
};

// The row's name becomes the end of the test's name, so it must be unique within the table and
// consist of letters, digits and underscores; googletest rejects anything else.
INSTANTIATE_TEST_SUITE_P(Pgp26, ArgumentForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

struct Refusal {
    const char* name;
    Args args;
    ArgumentProblem problem;
    // Only the option itself is expected, without a value attached to it: "-zgeheim" must give
    // "-z", so the pass phrase does not travel on into a message. It is empty when the problem is
    // a word that is absent.
    std::string word;
};

class RefusedForms : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedForms, AreNamedNotGuessed)
{
    const ParsedArguments p = ParseArguments(GetParam().args);
    EXPECT_EQ(p.problem, GetParam().problem);
    EXPECT_EQ(p.word, GetParam().word);
}

// Wrong letters are reported with the whole option word, as in "-esb". The key commands look for
// the user ID before the file: "-kx" alone lacks the user ID, "-kx anna" lacks the file. An empty
// file word counts as missing, and the recipient after it does not move up into its place.
const Refusal kRefusals[] = {
    {"unknown_letter", {"-ex", "b.txt", "Greta"}, ArgumentProblem::BadOptionLetters, "-ex"},
    {"separate_signature_encrypted", {"-esb", "b.txt", "Greta"}, ArgumentProblem::BadOptionLetters, "-esb"},
    {"separate_without_signing", {"-b", "b.txt"}, ArgumentProblem::BadOptionLetters, "-b"},
    {"both_methods", {"-ec", "b.txt", "Greta"}, ArgumentProblem::BadOptionLetters, "-ec"},
    {"armor_alone", {"-a", "b.txt"}, ArgumentProblem::BadOptionLetters, "-a"},
    {"text_alone", {"-ta", "b.txt"}, ArgumentProblem::BadOptionLetters, "-ta"},
    {"decrypt_with_encrypt", {"-pe", "b.txt"}, ArgumentProblem::BadOptionLetters, "-pe"},
    {"unknown_key_command", {"-kq", "x"}, ArgumentProblem::BadOptionLetters, "-kq"},
    {"option_after_file", {"b.txt", "-e"}, ArgumentProblem::UnknownOption, "-e"},
    {"second_option_word", {"-e", "-s", "b.txt"}, ArgumentProblem::UnknownOption, "-s"},
    {"no_file", {"-esa"}, ArgumentProblem::MissingFile, ""},
    {"empty_file", {"-e", "", "Greta"}, ArgumentProblem::MissingFile, ""},
    {"nothing", {}, ArgumentProblem::MissingFile, ""},
    {"output_without_name", {"a.pgp", "-o"}, ArgumentProblem::MissingValue, "-o"},
    {"list_without_name", {"-e", "b.txt", "-@"}, ArgumentProblem::MissingValue, "-@"},
    {"three_files_to_decrypt", {"a.sig", "b.txt", "c"}, ArgumentProblem::TooManyArguments, "c"},
    {"remove_without_key", {"-kr"}, ArgumentProblem::MissingUserId, ""},
    {"remove_empty_key", {"-kr", "", "r.pgp"}, ArgumentProblem::MissingUserId, ""},
    {"extract_without_file", {"-kx", "anna"}, ArgumentProblem::MissingFile, ""},
    {"extract_without_anything", {"-kx"}, ArgumentProblem::MissingUserId, ""},
    {"view_three_words", {"-kv", "a", "b.pgp", "c"}, ArgumentProblem::TooManyArguments, "c"},
    {"help_with_word", {"-h", "x"}, ArgumentProblem::TooManyArguments, "x"},
    {"output_on_listing", {"-kv", "-o", "x"}, ArgumentProblem::NotAllowedHere, "-o"},
    {"list_on_decrypt", {"a.pgp", "-@x"}, ArgumentProblem::NotAllowedHere, "-@"},
    {"signer_without_sign", {"-e", "b.txt", "G", "-u", "me"}, ArgumentProblem::NotAllowedHere, "-u"},
    {"pass_phrase_option", {"-esa", "b.txt", "G", "-zgeheim"}, ArgumentProblem::PassPhraseOption, "-z"},
    {"bare_plus", {"+=on", "-kv"}, ArgumentProblem::BadOverride, "+=on"},
    {"filter_dash", {"-"}, ArgumentProblem::UnknownOption, "-"},
};

INSTANTIATE_TEST_SUITE_P(Pgp26, RefusedForms, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& row) { return row.param.name; });

TEST(Arguments, SettingsAreCollectedWhereverTheyStand)
{
    // Overrides take no position: one stands before the option word here, and "pubring.pgp" is
    // still the single word after -kv. Blanks around the equals sign are dropped, the case of the
    // name is kept, and a name without a value means "on".
    const ParsedArguments p = ParseArguments({"+verbose=0", "-kv", "+LANGUAGE = de", "pubring.pgp", "+armor"});
    ASSERT_EQ(p.problem, ArgumentProblem::None);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(p.command.overrides, (std::vector<Pair>{{"verbose", "0"}, {"LANGUAGE", "de"}, {"armor", "on"}}));
    EXPECT_EQ(p.command.ring, "pubring.pgp");
}

// A separate signature may name the file it signs; a message alone has none.
TEST(Arguments, ASeparateSignatureNamesItsFile)
{
    EXPECT_EQ(ParseArguments({"brief.sig", "brief.txt"}).command.signedFile, "brief.txt");
    EXPECT_EQ(ParseArguments({"brief.sig", "brief.txt"}).command.file, "brief.sig");
    EXPECT_EQ(ParseArguments({"brief.sig"}).command.signedFile, std::nullopt);
}

TEST(Arguments, SignerGoesWithSigning)
{
    // The signer is accepted with message signing and with -ks, its name separate or attached to
    // -u. Without either kind of signing the same option is refused, as the row
    // signer_without_sign shows.
    EXPECT_EQ(ParseArguments({"-es", "b.txt", "Greta", "-u", "me"}).command.signer, "me");
    EXPECT_EQ(ParseArguments({"-ks", "anna", "-ume"}).command.signer, "me");
}

TEST(Arguments, OverlongWordsAreRefusedWherever)
{
    const std::string huge(kMaxArgumentLength + 1, 'x');
    // The long word stands once as a plain word, once as a separate option value and once attached
    // to its option, so a length check on only one of these paths would not pass.
    for (const Args& args : {Args{"-e", huge, "G"}, Args{"a.pgp", "-o", huge}, Args{"-e", "b", "-@" + huge}}) {
        const ParsedArguments p = ParseArguments(args);
        EXPECT_EQ(p.problem, ArgumentProblem::Overlong);
        // The word reported must be shortened, or the message would repeat the whole oversized
        // input.
        EXPECT_LT(p.word.size(), 100u);
    }
    // The limit itself is still allowed: a word of exactly kMaxArgumentLength characters parses as
    // a file to decrypt, one character more is refused.
    EXPECT_EQ(ParseArguments({std::string(kMaxArgumentLength, 'x')}).problem, ArgumentProblem::None);
}

} // namespace
} // namespace zifran::standin
