// Where the real file dialogs open when a window names no folder.
#include "platform/gui/qt_desktop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace zifran {
namespace {

using test::TempDir;

std::string withoutSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

class DesktopFileDialog : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("HOME", withoutSlash(dir.mkdir("home")).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.mkdir("config").c_str(), 1);
    }

    // Opens a dialog, notes the folder it shows and then lets `answer` close it.
    std::optional<std::string> show(const FileDialogRequest& request, bool save,
                                    const std::function<void(QFileDialog&)>& answer)
    {
        shownIn.clear();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shownIn = dialog->directory().absolutePath().toStdString();
            answer(*dialog);
        });
        auto result = save ? desktop.saveFileDialog(request) : desktop.openFileDialog(request);
        EXPECT_FALSE(QApplication::activeModalWidget());
        return result;
    }
    std::optional<std::string> showAndCancel(const FileDialogRequest& request, bool save = false)
    {
        return show(request, save, [](QFileDialog& d) { d.reject(); });
    }

    TempDir dir{"zifran-dialog"};
    QtDesktop desktop{{"zifran"}, ""};
    std::string shownIn;
};

TEST_F(DesktopFileDialog, OpensInTheLastChosenFolderElseDocumentsElseHome)
{
    FileDialogRequest open;
    open.title = "Datei auswählen";
    open.filter = "Alle Dateien (*.*)|*.*|";
    open.fileMustExist = true;
    EXPECT_FALSE(showAndCancel(open));
    EXPECT_EQ(shownIn, dir.path() + "home");

    dir.mkdir("home/Documents");
    EXPECT_FALSE(showAndCancel(open));
    EXPECT_EQ(shownIn, dir.path() + "home/Documents");

    // A cancelled dialog chose nothing; an accepted one is remembered.
    const std::string brief = dir.write("post/brief.txt", "x");
    const auto chosen = show(open, false, [&](QFileDialog& d) {
        d.selectFile(QString::fromStdString(brief));
        static_cast<QDialog&>(d).accept(); // the dialog's own OK: checks the file, then closes
    });
    EXPECT_EQ(chosen, brief);
    EXPECT_FALSE(showAndCancel(open));
    EXPECT_EQ(shownIn, dir.path() + "post");
    EXPECT_FALSE(showAndCancel(FileDialogRequest{}, true));
    EXPECT_EQ(shownIn, dir.path() + "post");

    // A folder the window names wins, and the last one stays for the others.
    const std::string ablage = withoutSlash(dir.mkdir("ablage"));
    FileDialogRequest named = open;
    named.initialDir = ablage;
    EXPECT_FALSE(showAndCancel(named));
    EXPECT_EQ(shownIn, ablage);
    EXPECT_FALSE(showAndCancel(open));
    EXPECT_EQ(shownIn, dir.path() + "post");
}

} // namespace
} // namespace zifran
