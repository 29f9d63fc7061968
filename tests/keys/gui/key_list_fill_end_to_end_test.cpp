// The key list fills itself: the window starts keyliste.bat, the real console
// runs the PGP stand-in on a ring of 1,000 keys in its own process, and the
// list shows the keys with no second click once the console has ended; for a
// damaged ring it says that PGP could not list it.
#include "keys/gui/key_list_window.h"
#include "pgp/batch_files.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/scripted_desktop.h"
#include "platform/text.h"
#include "platform/words.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zifran {
namespace {

// Starts the console as the terminal would, and tells its end status as the
// desktop does, from the status file the console writes.
class AsyncConsoleDesktop : public ScriptedDesktop {
public:
    explicit AsyncConsoleDesktop(std::string pgpDir, std::string statusFile)
        : m_pgpDir(std::move(pgpDir)), m_statusFile(std::move(statusFile))
    {
    }
    std::string startWatchedProgram(const Command& command, ProgramEnded ended) override
    {
        ScriptedDesktop::startProgram(command);
        if (!fs::isRegularFile(command.program))
            return "Datei nicht gefunden";
        auto* console = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPPATH", QString::fromStdString(m_pgpDir));
        console->setProcessEnvironment(env);
        QStringList args{"--status", QString::fromStdString(m_statusFile), QString::fromStdString(command.program)};
        for (const std::string& a : command.arguments)
            args << QString::fromStdString(a);
        console->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(console, &QProcess::finished, [this, console, ended](int code) {
            exitCodes.push_back(code);
            console->deleteLater();
            const std::optional<std::string> status = fs::readFile(m_statusFile);
            if (status && ended)
                ended(std::stoi(*status));
        });
        console->start(ZIFRAN_BIN_DIR "/zifran-console", args);
        return {};
    }
    std::vector<int> exitCodes;

private:
    std::string m_pgpDir;
    std::string m_statusFile;
};

// Builds the ring once and reuses it on later runs as long as pubring.pgp is there. An empty
// string means the generator failed.
std::string ring1k()
{
    const std::string dir = ZIFRAN_RING_DATA "/ring1k/";
    if (!std::filesystem::exists(dir + "pubring.pgp")) {
        const std::string command = std::string(ZIFRAN_MAKE_RING) + " '" + dir + "' 1000 >/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return dir + "pubring.pgp";
}

// A PGP directory set up for real, with the given ring, and the batch files.
class KeyListThroughTheConsole : public testing::Test {
protected:
    void SetUp() override
    {
        state.pgpDir = dir.mkdir("pgp");
        state.programDir = dir.mkdir("zifran");
        state.iniFile = state.programDir + "zifran.ini";
        state.ringPath = text::toUpper(state.pgpDir + "pubring.pgp");
        ASSERT_EQ(std::system(("'" ZIFRAN_BIN_DIR "/setup-pgp-dir' '" + state.pgpDir + "' >/dev/null").c_str()), 0);
        ASSERT_TRUE(WriteBatchFiles(state.pgpDir, state.programDir));
    }

    test::TempDir dir{"zifran-fill"};
    AppState state;
    AsyncConsoleDesktop desktop{dir.path() + "pgp/", dir.path() + "status"};
    TaskWindows tasks;
};

TEST_F(KeyListThroughTheConsole, ThousandKeysWithNoSecondClick)
{
    const std::string ring = ring1k();
    ASSERT_FALSE(ring.empty()) << "make-ring failed";
    std::filesystem::copy_file(ring, state.pgpDir + "pubring.pgp", std::filesystem::copy_options::overwrite_existing);
    // The notice still comes when switched on.
    dir.write("zifran/zifran.ini", "[Zifran]\r\nLeseMeldung=-1\r\n");

    KeyListWindow window(state, desktop, tasks, "zifran.hlp");
    int rowsSeen = -1;
    size_t startedWhenFilled = 0;
    QTimer::singleShot(1, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The list fills itself once the console has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.liste()->model()->rowCount() == 1000; }, 120000));
        rowsSeen = window.liste()->model()->rowCount();
        startedWhenFilled = desktop.started.size();
        window.befehl(2)->click();
    });
    PickKeysFromList(window);
    EXPECT_EQ(rowsSeen, 1000);
    EXPECT_EQ(startedWhenFilled, 1u) << "one console, no second start";
    ASSERT_FALSE(desktop.boxes.empty());
    EXPECT_NE(desktop.boxes[0].text.find("Die Liste füllt sich von selbst"), std::string::npos);
    EXPECT_EQ(desktop.boxes.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.exitCodes.empty(); }, 10000)) << "the console never ended";
    ASSERT_EQ(desktop.exitCodes.size(), 1u);
    EXPECT_EQ(desktop.exitCodes[0], 0);
    EXPECT_EQ(window.zahlanzeige(0)->text(), "1000");
}

// A ring damaged in its first key: PGP lists nothing and the console closes
// at once; the window says so instead of staying empty.
TEST_F(KeyListThroughTheConsole, DamagedRingIsTold)
{
    dir.write("pgp/pubring.pgp", std::string("\x99\x01\x0d\x04", 4) + std::string(20, '\xff'));
    KeyListWindow window(state, desktop, tasks, "zifran.hlp");
    bool told = false;
    QTimer::singleShot(1, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        told = QTest::qWaitFor([&] { return !desktop.boxes.empty(); }, 20000);
        window.befehl(2)->click();
    });
    PickKeysFromList(window);
    ASSERT_TRUE(told) << "the window stayed silent";
    ASSERT_EQ(desktop.boxes.size(), 1u);
    const std::string& text = desktop.boxes[0].text;
    EXPECT_EQ(text.rfind("PGP konnte den Schlüsselbund " + state.ringPath + " nicht auflisten", 0), 0u) << text;
    EXPECT_NE(text.find("(PGP endete mit dem Fehlercode 15.)"), std::string::npos) << text;
    EXPECT_EQ(desktop.boxes[0].title, "Schlüsselbund");
    EXPECT_EQ(window.liste()->model()->rowCount(), 0);
    EXPECT_EQ(window.keytext()->text(), "");
    EXPECT_FALSE(std::filesystem::exists(state.programDir + "PUBRING.key")) << "no listing kept as the ring's";
}

} // namespace
} // namespace zifran
