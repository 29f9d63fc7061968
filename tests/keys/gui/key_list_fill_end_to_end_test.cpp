// The key list fills itself: the window starts keyliste.bat, the real console
// runs the PGP stand-in on a ring of 1,000 keys in its own process, and the
// list shows the keys with no second click.
#include "keys/gui/key_list_window.h"
#include "pgp/batch_files.h"
#include "platform/process.h"
#include "platform/scripted_desktop.h"
#include "platform/text.h"
#include "platform/words.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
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

// Starts the console detached, as the terminal would, and does not wait.
class AsyncConsoleDesktop : public ScriptedDesktop {
public:
    explicit AsyncConsoleDesktop(std::string pgpDir) : m_pgpDir(std::move(pgpDir)) {}
    // Records the command line first, then starts the console without waiting. Text in the return
    // value reports a program that was not found; an empty string means the start was made.
    std::string startProgram(const std::string& commandLine) override
    {
        ScriptedDesktop::startProgram(commandLine);
        const ProgramAndArguments plan = splitProgram(splitWords(commandLine));
        if (!plan.found)
            return "Datei nicht gefunden";
        // Has no parent and outlives this call, so the finished handler below disposes of it with
        // deleteLater, which is the way to delete an object from within its own signal.
        auto* console = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPPATH", QString::fromStdString(m_pgpDir));
        console->setProcessEnvironment(env);
        QStringList args{QString::fromStdString(plan.program)};
        for (const std::string& a : plan.arguments)
            args << QString::fromStdString(a);
        // With the null device as input, a prompt reads end of file instead of waiting for a key.
        console->setStandardInputFile(QProcess::nullDevice());
        // Connected before start(), so a console that ends quickly is not missed. The handler
        // writes into this desktop, which therefore has to outlive the process.
        QObject::connect(console, &QProcess::finished, [this, console](int code) {
            exitCodes.push_back(code);
            console->deleteLater();
        });
        console->start(ZIFRAN_BIN_DIR "/zifran-console", args);
        return {};
    }
    std::vector<int> exitCodes;

private:
    std::string m_pgpDir;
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

TEST(KeyListFillsItself, ThousandKeysThroughTheRealConsoleWithNoSecondClick)
{
    const std::string ring = ring1k();
    ASSERT_FALSE(ring.empty()) << "make-ring failed";
    test::TempDir dir{"zifran-fill"};
    AppState state;
    state.pgpDir = dir.mkdir("pgp");
    state.programDir = dir.mkdir("zifran");
    state.iniFile = state.programDir + "zifran.ini";
    state.ringPath = text::toUpper(state.pgpDir + "pubring.pgp");
    ASSERT_EQ(std::system(("'" ZIFRAN_BIN_DIR "/setup-pgp-dir' '" + state.pgpDir + "' >/dev/null").c_str()), 0);
    // Comes after setup-pgp-dir and overwrites, because copy_file would otherwise throw if that
    // program had already put a pubring.pgp there.
    std::filesystem::copy_file(ring, state.pgpDir + "pubring.pgp", std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(WriteBatchFiles(state.pgpDir, state.programDir));
    // The notice still comes when switched on.
    dir.write("zifran/zifran.ini", "[Zifran]\r\nLeseMeldung=-1\r\n");

    AsyncConsoleDesktop desktop(state.pgpDir);
    TaskWindows tasks;
    KeyListWindow window(state, desktop, tasks, "zifran.hlp");
    // Stays -1 if the steps inside the modal never ran, which the check for 1000 then reports.
    int rowsSeen = -1;
    size_t startedWhenFilled = 0;
    // Armed before PickKeysFromList, which blocks in its own event loop; the timer fires inside
    // that loop. The wait for the rows keeps events running, so the console's output and exit can
    // be noticed.
    QTimer::singleShot(1, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The list fills itself once PGP has written its closing line.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.liste()->model()->rowCount() == 1000; }, 120000));
        rowsSeen = window.liste()->model()->rowCount();
        startedWhenFilled = desktop.started.size();
        // Cancels the window so that PickKeysFromList returns, even when the rows never came.
        window.befehl(2)->click();
    });
    PickKeysFromList(window);
    EXPECT_EQ(rowsSeen, 1000);
    EXPECT_EQ(startedWhenFilled, 1u) << "one console, no second start";
    ASSERT_FALSE(desktop.boxes.empty());
    EXPECT_NE(desktop.boxes[0].text.find("Die Liste füllt sich von selbst"), std::string::npos);
    EXPECT_EQ(desktop.boxes.size(), 1u);
    // The list can be full before the console process has ended, so its exit is awaited
    // separately. This also keeps the desktop alive until the finished handler has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.exitCodes.empty(); }, 10000)) << "the console never ended";
    ASSERT_EQ(desktop.exitCodes.size(), 1u);
    EXPECT_EQ(desktop.exitCodes[0], 0);
    EXPECT_EQ(window.zahlanzeige(0)->text(), "1000");
}

} // namespace
} // namespace zifran
