/*
 * Checks the choice of a start folder with a table of cases, each a request, three fallback
 * folders and a set of paths that stands in for the disk, so no real directory is touched.
 */
#include "platform/dialog_folder.h"

#include <gtest/gtest.h>

#include <set>

using namespace zifran;

TEST(DialogFolder, TheWindowsFolderElseTheFirstExistingOfLastDocumentsHome)
{
    const DialogFolders all{"/home/anna/Post", "/home/anna/Dokumente", "/home/anna"};
    const DialogFolders firstRun{"", "/home/anna/Dokumente", "/home/anna"};
    struct Case {
        std::string requested;
        DialogFolders folders;
        std::set<std::string> existing;
        std::string expected;
    } cases[] = {
        {"/srv/ablage", all, {}, "/srv/ablage"},
        {"", all, {"/home/anna/Post", "/home/anna/Dokumente", "/home/anna"}, "/home/anna/Post"},
        // The last folder was removed since.
        {"", all, {"/home/anna/Dokumente", "/home/anna"}, "/home/anna/Dokumente"},
        {"", firstRun, {"/home/anna/Dokumente", "/home/anna"}, "/home/anna/Dokumente"},
        // XDG names a documents folder that was never made.
        {"", firstRun, {"/home/anna"}, "/home/anna"},
        {"", {"", "", "/home/anna"}, {"/home/anna"}, "/home/anna"},
        {"", all, {}, ""},
    };
    for (const Case& c : cases) {
        // An empty set means no folder exists. The first row still expects "/srv/ablage", so a
        // requested folder is taken unchecked, while the last row, with no request, ends in an
        // empty string.
        const auto isDirectory = [&](const std::string& dir) { return c.existing.contains(dir); };
        EXPECT_EQ(dialogStartFolder(c.requested, c.folders, isDirectory), c.expected)
            << "'" << c.requested << "', last '" << c.folders.lastChosen << "'";
    }
}
