#include "app/gui/help_viewer.h"
#include "core/gui/look.h"
#include "app/gui/main_window.h"
#include "app/gui/quit_signals.h"
#include "app/gui/single_instance.h"
#include "app/gui/zifran_app.h"
#include "app/install_layout.h"
#include "app/quit_program.h"
#include "core/product.h"
#include "app/startup.h"
#include "platform/gui/qt_desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// On a Wayland desktop that also offers XWayland, Zifran runs as an X11
// program: Wayland lets no program place its windows, and the bar's corner and
// the docked windows depend on that. A platform the user chose (QT_QPA_PLATFORM
// or -platform) stays.
bool preferXWayland(int argc, char** argv)
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY") || !set("DISPLAY"))
        return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Through the arguments rather than the environment, so the programs
    // Zifran starts choose their own platform; Wayland if X11 fails after all.
    std::vector<char*> qtArgv(argv, argv + argc);
    char platformOption[] = "-platform";
    char xcb[] = "xcb;wayland";
    if (preferXWayland(argc, argv))
        qtArgv.insert(qtArgv.begin() + 1, {platformOption, xcb});
    int qtArgc = static_cast<int>(qtArgv.size());
    qtArgv.push_back(nullptr);
    argv = qtArgv.data();
    QApplication app(qtArgc, argv);
    argc = qtArgc;
    zifran::ApplyClassicLook(app);
    // German button texts in message boxes and dialogs.
    QTranslator qtGerman;
    if (qtGerman.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtGerman);
    QApplication::setApplicationName(QString::fromUtf8(zifran::ProductName));
    // The menu entry of the package, so the desktop shows its icon for our windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zifran.Zifran"));

    std::vector<std::string> arguments(argv, argv + argc);
    std::error_code ignored;
    const std::string binDir = QApplication::applicationDirPath().toStdString();
    zifran::QtDesktop desktop(arguments, zifran::CompanionProgram(binDir, "zifran-console"));
    desktop.setDefaultTitle(zifran::TitleText());
    zifran::HelpViewer helpViewer(desktop, binDir);
    desktop.setHelpHandler([&helpViewer](const std::string& helpFile, zifran::help::Command command, long data) {
        helpViewer.request(helpFile, command, data);
    });

    zifran::SingleInstance instance(zifran::SingleInstance::defaultDirectory());
    // Relative to where this start was made, which the running Zifran does not know.
    const std::string laterStart =
        zifran::CommandLineForRunningInstance(desktop.commandLine(), std::filesystem::current_path(ignored).string());
    switch (instance.acquire(laterStart)) {
    case zifran::SingleInstance::Result::RaisedEarlier: return 0;
    case zifran::SingleInstance::Result::EarlierNotAnswering:
        desktop.messageBox("Das Programm läuft bereits. Bitte aktivieren Sie das Programm mit dem Taskmanager "
                           "oder der Tastenkombination ALT+TAB.",
                           zifran::box::Information, zifran::TitleText());
        return 0;
    case zifran::SingleInstance::Result::First: break;
    }

    zifran::AppState state;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    state.programDir = zifran::ChooseProgramDir(binDir, xdg ? xdg : "", home ? home : "");
    // Plain text left behind by a run that ended without cleaning up.
    zifran::DeleteTransferFiles(state.programDir);

    zifran::ZifranApp zifranApp(state, desktop);
    zifranApp.takeLaterStarts(instance);
    if (!zifranApp.start())
        return 0;
    QObject::connect(zifranApp.mainWindow(), &zifran::MainWindow::quitRequested, &app, [] { QApplication::exit(0); });
    // Every end that we can see takes the transfer files with it.
    zifran::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &zifran::QuitSignals::quitRequested, zifranApp.mainWindow(),
                     &zifran::MainWindow::quitProgram);
    const auto deleteTransferFiles = [&state] { zifran::DeleteTransferFiles(state.programDir); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, deleteTransferFiles);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, deleteTransferFiles);
    return app.exec();
}
