// Copied text through the real window, terminal seam, console and stand-in:
// the armoured result comes back into the clipboard, and nothing after a
// run that failed.
#include "encrypt/gui/encrypt_window.h"
#include "pgp/batch_files.h"
#include "platform/gui/qt_desktop.h"
#include "support/pgp_install.h"
#include "tools/pgp/standin_harness.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace zifran {
namespace {

using standin::test::Gpg1;
using standin::test::Keys;
using standin::test::Outcome;
using standin::test::PgpDir;
using standin::test::RunOptions;
using test::TempDir;

class ClipboardRoundTrip : public testing::Test {
protected:
    ClipboardRoundTrip()
    {
        // The terminal runs the console without a window: the answers file is
        // its keyboard, the pass phrase comes on descriptor 3.
        const std::string terminal = home.write(
            "bin/term",
            "#!/bin/sh\nwhile [ \"$#\" -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\n"
            "d=\"$(dirname \"$0\")\"\nexec \"$@\" <\"$d/answers\" 3<\"$d/pass\" >>\"$d/console.out\" 2>&1\n");
        ::chmod(terminal.c_str(), 0755);
        ::setenv("ZIFRAN_TERMINAL", terminal.c_str(), 1);
        ::setenv("PGPPATH", pgp.path().c_str(), 1);
        ::setenv("PGPPASSFD", "3", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::unsetenv("PGPPASS");
        home.write("bin/answers", "");
        home.write("bin/pass", "anna\n");
        window.show();
    }
    ~ClipboardRoundTrip() override
    {
        ::unsetenv("ZIFRAN_TERMINAL");
        ::unsetenv("PGPPASSFD");
    }

    // Copies, takes the clipboard, encrypts; true once the tip has said how it went.
    bool runFromClipboard(const std::string& text, int method, const std::string& recipients)
    {
        desktop.setClipboardText(text);
        QTest::mouseClick(window.button(3), Qt::LeftButton);
        EXPECT_EQ(window.dattext()->text().toStdString(), programDir + "ABLAGE.TXT");
        window.kOption(method)->click();
        window.kCheck(1)->setChecked(true);
        window.idtext()->setText(QString::fromStdString(recipients));
        QToolTip::hideText();
        EXPECT_TRUE(window.befehl(12)->isEnabled());
        QTest::mouseClick(window.befehl(12), Qt::LeftButton);
        return QTest::qWaitFor([] { return QToolTip::isVisible(); }, 60000);
    }
    static unsigned modeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string console() const { return test::readBytes(home.file("bin/console.out")); }
    static std::string id(const char* name) { return "0x" + Keys::get().shortId(name); }

    PgpDir pgp;
    TempDir home{"zifran-heim"};
    std::string programDir = test::InstallStandIn(home, pgp.path());
    QtDesktop desktop{{"zifran"}, ZIFRAN_BIN_DIR "/zifran-console"};
    CommandHandover handover{desktop, home.path() + "Zifran Programm/"};
    TaskWindows tasks;
    EncryptWindow window{desktop, Settings(home.path() + "Zifran Programm/zifran.ini"), handover, tasks,
                         home.path() + "Zifran Programm/"};
};

TEST_F(ClipboardRoundTrip, EncryptedAndClearSignedTextComeBackIntoTheClipboard)
{
    const std::string text = "Liebe Anna,\nbis Montag.\nGrüße";
    ASSERT_TRUE(runFromClipboard(text, 0, id("anna"))) << console();
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Der verschlüsselte Text steht jetzt in der Zwischenablage."));
    const std::string armoured = desktop.clipboardText();
    EXPECT_THAT(armoured, testing::StartsWith("-----BEGIN PGP MESSAGE-----\r\n")) << console();
    EXPECT_THAT(armoured, testing::EndsWith("-----END PGP MESSAGE-----"));
    // Anna reads it, as pasted into a mail.
    RunOptions pass;
    pass.stdinText = "anna\n";
    const std::string pasted = home.write("aus der Mail.asc", armoured);
    const Outcome read = Gpg1(
        pgp.path(), {"--batch", "--passphrase-fd", "0", "--output", home.file("gelesen"), "--decrypt", pasted}, pass);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(test::readBytes(home.file("gelesen")), "Liebe Anna,\r\nbis Montag.\r\nGrüße\r\n");

    const std::string result = home.file("Zifran Programm/ablage.asc");
    EXPECT_EQ(modeOf(result), 0600u);

    // ablage.asc is there now, even left readable by others: the second run
    // starts from a fresh one, without PGP's question whether to write over it.
    ::chmod(result.c_str(), 0644);
    ASSERT_TRUE(runFromClipboard("Gezeichnet von Anna.", 2, id("anna"))) << console();
    EXPECT_THAT(console(), testing::Not(testing::HasSubstr("already exists"))) << console();
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Der signierte Text steht jetzt in der Zwischenablage."));
    const std::string clear = desktop.clipboardText();
    EXPECT_THAT(clear, testing::StartsWith("-----BEGIN PGP SIGNED MESSAGE-----\r\n")) << console();
    EXPECT_THAT(clear, testing::HasSubstr("\r\nGezeichnet von Anna.\r\n"));
    EXPECT_THAT(clear, testing::EndsWith("-----END PGP SIGNATURE-----"));
    EXPECT_EQ(modeOf(result), 0600u);
    const Outcome verify = Gpg1(pgp.path(), {"--status-fd", "2", "--verify", home.write("signiert.asc", clear)});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_THAT(verify.err, testing::HasSubstr("[GNUPG:] GOODSIG " + Keys::get().key("anna").keyId));
}

TEST_F(ClipboardRoundTrip, AFailedRunLeavesTheClipboardAsItWas)
{
    // An unknown recipient: PGP fails, the console says so in its status.
    ASSERT_TRUE(runFromClipboard("Geheim", 0, "0xDEADBEEF")) << console();
    EXPECT_EQ(QToolTip::text(), QStringLiteral("PGP meldete einen Fehler; die Zwischenablage bleibt unverändert."));
    EXPECT_EQ(desktop.clipboardText(), "Geheim");
}

TEST_F(ClipboardRoundTrip, EachRunStartsFromAFreshResultWhileTheUsersOwnFilesAreAskedFor)
{
    // An old result of an earlier run (or Zifran's): a question about it,
    // answered No, would send the new one elsewhere.
    home.write("Zifran Programm/ablage.asc", "-----BEGIN PGP MESSAGE-----\nalt\n-----END PGP MESSAGE-----\n");
    home.write("bin/answers", "n\n");
    ASSERT_TRUE(runFromClipboard("Neu", 0, id("anna"))) << console();
    EXPECT_EQ(QToolTip::text().toStdString(), "Der verschlüsselte Text steht jetzt in der Zwischenablage.")
        << console();
    EXPECT_THAT(desktop.clipboardText(), testing::StartsWith("-----BEGIN PGP MESSAGE-----\r\n"));
    EXPECT_THAT(desktop.clipboardText(), testing::Not(testing::HasSubstr("alt")));
    EXPECT_THAT(console(), testing::Not(testing::HasSubstr("already exists")));
    EXPECT_FALSE(test::fileExists(pgp.path() + "ablage.asc"));

    // The user's own result is theirs: PGP asks, and No keeps it.
    const std::string brief = home.write("brief.txt", "Hallo\r\n");
    const std::string own = home.write("brief.asc", "mein altes Ergebnis\r\n");
    home.write("bin/answers", "n\n");
    window.dattext()->setText(QString::fromStdString(brief));
    QTest::mouseClick(window.befehl(12), Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return console().find("brief.asc' already exists") != std::string::npos; }, 60000))
        << console();
    EXPECT_EQ(test::readBytes(own), "mein altes Ergebnis\r\n");
}

} // namespace
} // namespace zifran
