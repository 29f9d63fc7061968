/*
 * Follows Zifran from the splash through later starts to its end by a signal. Some tests build the
 * app in this process and watch its signals; others run the built program with QProcess, from a
 * copy where the files beside it matter. Instances find each other through a common directory,
 * given directly or as XDG_RUNTIME_DIR. Where this process has to answer, the waits keep its event
 * loop running, since both splash ticks and hand-overs are handled there.
 */
#include "app/gui/main_window.h"
#include "app/gui/single_instance.h"
#include "app/gui/splash_window.h"
#include "app/gui/zifran_app.h"
#include "decrypt/gui/decrypt_window.h"
#include "encrypt/gui/encrypt_window.h"
#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace zifran;
using zifran::test::TempDir;

namespace {

// A throwaway program and PGP directory for one test. root must stay the first member: the two
// paths are made from it by their initialisers, which run in declaration order.
struct Installation {
    TempDir root{"zifran-gui"};
    std::string programDir = root.mkdir("prog");
    std::string pgpDir = root.mkdir("pgp");
    Installation()
    {
        root.write("pgp/pgp.exe", "#!/bin/sh\n");
        root.write("pgp/secring.pgp", "");
    }
};

} // namespace

TEST(StartupGui, SplashHandsOverToTheBarAfterTheSecondTick)
{
    Installation inst;
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", inst.pgpDir);
    // The leading dash picks encryption and is not part of the name: the encryption window ends up
    // with "/home/u/Brief.txt".
    desktop.setCommandLine("-/home/u/Brief.txt");
    AppState state;
    state.programDir = inst.programDir;
    ZifranApp app(state, desktop);
    ASSERT_TRUE(app.start());
    // QPointer turns null when the splash is deleted, which is how its unloading is seen below.
    QPointer<SplashWindow> splash = app.splash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->windowTitle(), QStringLiteral("Zifran v1.2"));
    // A display name of its own would be appended to every caption by Qt.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(splash->findChild<QWidget*>(QStringLiteral("anzeige"))->property("text").toString(),
              QStringLiteral("Zifran v1.2"));

    bool started = false;
    // Holds one entry per tick, telling whether the bar had already started by then.
    std::vector<bool> startedAtTick;
    QObject::connect(&app, &ZifranApp::started, [&] { started = true; });
    // Queued, so each tick is looked at after the splash has handled it.
    QObject::connect(
        splash, &SplashWindow::ticked, &app, [&] { startedAtTick.push_back(started); }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    // started is set while the second tick is still being handled, so the queued look at that tick
    // may be pending. This wait delivers it before the comparison.
    QTest::qWait(10);
    // The first tick records false. The second is recorded after the splash has handled it and
    // started the bar, so it gives true; a third entry would fail as well.
    EXPECT_EQ(startedAtTick, (std::vector<bool>{false, true})) << "the bar comes with the second tick";
    QTest::qWait(10);
    EXPECT_TRUE(splash.isNull()) << "the splash is unloaded";
    EXPECT_TRUE(app.mainWindow()->isVisible());
    ASSERT_NE(app.encryptWindow(), nullptr);
    EXPECT_TRUE(app.encryptWindow()->isVisible());
    EXPECT_EQ(app.encryptWindow()->dattext()->text(), QStringLiteral("/home/u/Brief.txt"));
    EXPECT_EQ(app.decryptWindow(), nullptr);
    // The last pointer shape set must be the default one, or a busy pointer would stay after the
    // start.
    EXPECT_EQ(desktop.pointers.back(), PointerDefault);
}

TEST(StartupGui, AFileOnTheCommandLineFillsTheDecryptionWindowShownAfterTheBar)
{
    Installation inst;
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", inst.pgpDir);
    desktop.setCommandLine("/home/u/Brief an Anna.asc");
    AppState state;
    state.programDir = inst.programDir;
    ZifranApp app(state, desktop);
    ASSERT_TRUE(app.start());
    // The window already exists when start() returns, but it stays hidden until the bar has come.
    ASSERT_NE(app.decryptWindow(), nullptr);
    EXPECT_FALSE(app.decryptWindow()->isVisible());
    bool started = false;
    QObject::connect(&app, &ZifranApp::started, [&] { started = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 3000));
    DecryptWindow* decrypt = app.decryptWindow();
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(decrypt->isVisible());
    EXPECT_EQ(decrypt->dattext()->text(), QStringLiteral("/home/u/Brief an Anna.asc"));
    EXPECT_TRUE(decrypt->findChild<QPushButton*>(QStringLiteral("befehl(1)"))->isEnabled());
    EXPECT_EQ(app.encryptWindow(), nullptr);

    // The bar hides it when another task window opens, and its second button brings it back as it was.
    QTest::mouseClick(app.mainWindow()->button(BarButton::Review), Qt::LeftButton);
    EXPECT_FALSE(decrypt->isVisible());
    QTest::mouseClick(app.mainWindow()->button(BarButton::Decrypt), Qt::LeftButton);
    EXPECT_TRUE(decrypt->isVisible());
    // The same object, not a new one with the same text. Settings differ here: that dialog is made
    // afresh at each opening.
    EXPECT_EQ(app.decryptWindow(), decrypt);
    EXPECT_EQ(decrypt->dattext()->text(), QStringLiteral("/home/u/Brief an Anna.asc"));
    EXPECT_TRUE(app.mainWindow()->taskWindows().isOpen(TaskWindow::Decrypt));
}

TEST(StartupGui, SecondInstanceAsksTheFirstToRaiseItsBar)
{
    TempDir dir;
    SingleInstance first(QString::fromStdString(dir.path()));
    ASSERT_EQ(first.acquire(), SingleInstance::Result::First);
    int raised = 0;
    // Counts requests, so a single later start that raised the bar twice would show.
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    // The first instance answers from the event loop, so the second asks from another thread.
    SingleInstance::Result second = SingleInstance::Result::First;
    bool done = false;
    std::thread other([&] {
        SingleInstance instance(QString::fromStdString(dir.path()));
        second = instance.acquire();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    other.join();
    EXPECT_EQ(second, SingleInstance::Result::RaisedEarlier);
    EXPECT_EQ(raised, 1);
}

// The real program, twice: the second start touches nothing and ends.
TEST(StartupGui, SecondStartOfTheProgramTouchesNothing)
{
    Installation inst;
    const std::string bin = inst.root.mkdir("bin");
    // The program writes its ini and batch file beside itself, so a copy keeps them inside the
    // temporary directory.
    std::filesystem::copy_file(ZIFRAN_BIN_DIR "/zifran", bin + "zifran");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Both processes get the same runtime directory; with different ones each would be a first
    // instance.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(inst.root.path()));
    env.insert("PGPPATH", QString::fromStdString(inst.pgpDir));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(bin + "zifran"), {});
    ASSERT_TRUE(first.waitForStarted());
    const std::string batch = bin + "dospgp.bat";
    // The batch file is the sign from outside that start-up has got this far. The short wait after
    // it lets the ini settle before its time and bytes are noted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::fileExists(batch); }, 10000));
    QTest::qWait(300);
    const QDateTime iniTime = QFileInfo(QString::fromStdString(bin + "zifran.ini")).lastModified();
    const std::string iniBytes = test::readBytes(bin + "zifran.ini");
    // Removed so that a second start that ran the normal start-up would give itself away by
    // writing it again.
    std::filesystem::remove(batch);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(bin + "zifran"), {"/home/u/Brief.asc"});
    EXPECT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    // The time catches a rewrite with equal content, the bytes a change within the resolution of
    // the time stamp.
    EXPECT_EQ(QFileInfo(QString::fromStdString(bin + "zifran.ini")).lastModified(), iniTime);
    EXPECT_EQ(test::readBytes(bin + "zifran.ini"), iniBytes);
    EXPECT_FALSE(test::fileExists(batch));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

// The running Zifran here, a second start of the real program beside it.
TEST(StartupGui, LaterStartHandsItsFileToTheRunningZifran)
{
    Installation inst;
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", inst.pgpDir);
    AppState state;
    state.programDir = inst.programDir;
    ZifranApp app(state, desktop);
    SingleInstance instance(QString::fromStdString(inst.root.path()));
    ASSERT_EQ(instance.acquire(), SingleInstance::Result::First);
    // Connected before start(), so a later start is taken from the beginning.
    app.takeLaterStarts(instance);
    ASSERT_TRUE(app.start());
    bool started = false;
    QObject::connect(&app, &ZifranApp::started, [&] { started = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    // Hidden so that its being visible later can only come from the later start.
    app.mainWindow()->hide();

    const std::string post = inst.root.mkdir("Post");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(inst.root.path()));
    env.insert("PGPPATH", QString::fromStdString(inst.pgpDir));
    // Runs the program to its end while the event loop here keeps turning.
    // QProcess::waitForFinished() would block this thread, and the later start would wait for an
    // answer that the app here could not give.
    const auto laterStart = [&](const QStringList& arguments) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.setWorkingDirectory(QString::fromStdString(post));
        later.start(QStringLiteral(ZIFRAN_BIN_DIR "/zifran"), arguments);
        // It ends by itself, without a message box that would wait here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 10000))
            << arguments.join(' ').toStdString();
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        // The other process may end before its request has been fully handled here.
        QTest::qWait(50);
    };

    // The path is relative to the later start's working directory, not to this one's. "Briefe"
    // does not exist, so "Briefe/.." has to be resolved by text alone, which leaves
    // "vertrag.txt.pgp" in Post.
    laterStart({QStringLiteral("Briefe/../vertrag.txt.pgp")});
    EXPECT_TRUE(app.mainWindow()->isVisible());
    ASSERT_NE(app.decryptWindow(), nullptr);
    EXPECT_TRUE(app.decryptWindow()->isVisible());
    EXPECT_EQ(app.decryptWindow()->dattext()->text().toStdString(), post + "vertrag.txt.pgp");
    EXPECT_EQ(app.encryptWindow(), nullptr);

    app.decryptWindow()->hide();
    // The dash must be taken off before the directory is put in front, and the umlaut must survive
    // the way between the processes.
    laterStart({QStringLiteral("-Notiz für Anna.txt")});
    ASSERT_NE(app.encryptWindow(), nullptr);
    EXPECT_TRUE(app.encryptWindow()->isVisible());
    EXPECT_EQ(app.encryptWindow()->dattext()->text().toStdString(), post + "Notiz für Anna.txt");
    EXPECT_FALSE(app.decryptWindow()->isVisible()) << "only the window the file is for";

    // Without a file: the bar comes up, the windows keep their files.
    app.mainWindow()->hide();
    app.encryptWindow()->hide();
    laterStart({});
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_FALSE(app.encryptWindow()->isVisible());
    EXPECT_EQ(app.decryptWindow()->dattext()->text().toStdString(), post + "vertrag.txt.pgp");
    // Nothing in these three hand-overs may have asked the user anything.
    EXPECT_TRUE(desktop.boxes.empty());
}

// A file that comes while the splash still shows waits for the bar.
TEST(StartupGui, LaterStartDuringTheSplashOpensItsFileAfterTheBar)
{
    Installation inst;
    ScriptedDesktop desktop;
    desktop.setEnvironment("PGPPATH", inst.pgpDir);
    AppState state;
    state.programDir = inst.programDir;
    ZifranApp app(state, desktop);
    ASSERT_TRUE(app.start());
    app.openFromLaterStart("/home/u/Brief.asc");
    // The file is only kept for now. One from the command line differs: its window is made within
    // start().
    EXPECT_EQ(app.decryptWindow(), nullptr);
    bool started = false;
    QObject::connect(&app, &ZifranApp::started, [&] { started = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    ASSERT_NE(app.decryptWindow(), nullptr);
    EXPECT_TRUE(app.decryptWindow()->isVisible());
    EXPECT_EQ(app.decryptWindow()->dattext()->text(), QStringLiteral("/home/u/Brief.asc"));
}

// Runs the real program once per signal, with leftovers planted before the start and new transfer
// files before the end. Both times the listed files must go, while the ciphertext and the ini
// stay.
TEST(StartupGui, TransferFilesGoWithEverySignalThatEndsZifranAndAtTheNextStart)
{
    Installation inst;
    const std::string bin = inst.root.mkdir("bin");
    std::filesystem::copy_file(ZIFRAN_BIN_DIR "/zifran", bin + "zifran");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(inst.root.path()));
    env.insert("PGPPATH", QString::fromStdString(inst.pgpDir));
    // ablage.asc clear-signed is the plain text; ablage.pgp, binary ciphertext, stays.
    const std::vector<std::string> transfer = {"ablage.txt", "empfang.lst", "ablage.txt.tmp", "ablage.asc"};
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        // A crash left plain text behind; the start removes it.
        for (const std::string& name : transfer)
            inst.root.write("bin/" + name, "Klartext\r\n");
        inst.root.write("bin/ablage.pgp", "Geheimtext");
        // Taken away in each round, as the file of the round before would end the wait below at
        // once.
        std::filesystem::remove(bin + "dospgp.bat");
        QProcess zifran;
        zifran.setProcessEnvironment(env);
        zifran.start(QString::fromStdString(bin + "zifran"), {});
        ASSERT_TRUE(zifran.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::fileExists(bin + "dospgp.bat"); }, 10000));
        // Checked as soon as the batch file appears, so the leftovers must be gone by then and not
        // merely at the end.
        for (const std::string& name : transfer)
            EXPECT_FALSE(test::fileExists(bin + name)) << name;

        // As the clipboard button and the composer would leave them.
        QTest::qWait(300);
        inst.root.write("bin/ablage.txt", "Klartext\r\n");
        inst.root.write("bin/empfang.lst", "0x12345678\r\n");
        inst.root.write("bin/ablage.asc", "-----BEGIN PGP SIGNED MESSAGE-----\r\n\r\nKlartext\r\n");
        ::kill(static_cast<pid_t>(zifran.processId()), signal);
        ASSERT_TRUE(zifran.waitForFinished(10000));
        // Ended through the quit path, not by the signal.
        EXPECT_EQ(zifran.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zifran.exitCode(), 0);
        for (const std::string& name : transfer)
            EXPECT_FALSE(test::fileExists(bin + name)) << name;
        EXPECT_TRUE(test::fileExists(bin + "zifran.ini"));
        // Planted before the start, so it has outlived both the clean-up at the start and the one
        // at the end.
        EXPECT_TRUE(test::fileExists(bin + "ablage.pgp"));
    }
}
