#include "tools/pgp/recipients_file.h"

#include <gtest/gtest.h>

namespace zifran::standin {
namespace {

TEST(RecipientsFile, OneRecipientPerLine)
{
    // As Zifran writes empfang.lst (CR LF), with the empty lines two blanks give.
    EXPECT_EQ(ParseRecipientsFile("0x0DDC1E4D\r\n\r\nKurt  \r\n# a note\r\n   \r\nAnna Äpfel\r\nlast"),
              (std::vector<std::string>{"0x0DDC1E4D", "Kurt", "Anna Äpfel", "last"}));
    EXPECT_EQ(ParseRecipientsFile(" Greta\n"), (std::vector<std::string>{" Greta"}));
    EXPECT_TRUE(ParseRecipientsFile("").empty());
    EXPECT_TRUE(ParseRecipientsFile("\r\n\n#x\n").empty());
}

} // namespace
} // namespace zifran::standin
