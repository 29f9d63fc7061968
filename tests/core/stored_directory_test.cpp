/*
 * Checks how a stored directory becomes the start directory of a file dialog: found regardless of
 * letter case, reported when gone, ignored when blank.
 */
#include "core/stored_directory.h"

#include "support/scripted_desktop.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace zifran;

TEST(StoredDirectory, FoundAsOnDiskGoneToldNothingStoredLeftAlone)
{
    test::TempDir dir;
    dir.mkdir("Briefe");
    ScriptedDesktop desktop;

    FileDialogRequest found;
    // Leading blanks are dropped and BRIEFE becomes the spelling on disk, Briefe.
    EXPECT_TRUE(StartInStoredDirectory(desktop, "  " + dir.path() + "BRIEFE", found));
    EXPECT_EQ(found.initialDir, dir.file("Briefe"));

    FileDialogRequest gone;
    gone.initialDir = "/vorher";
    EXPECT_FALSE(StartInStoredDirectory(desktop, dir.file("WEG"), gone));
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].text, std::string(std::strerror(ENOENT)) + " " + std::to_string(ENOENT));
    EXPECT_EQ(desktop.boxes[0].style, box::Plain);

    FileDialogRequest none;
    none.initialDir = "/vorher";
    // Blanks alone count as nothing stored: success, no further box, initialDir kept.
    EXPECT_TRUE(StartInStoredDirectory(desktop, "   ", none));
    EXPECT_EQ(none.initialDir, "/vorher");
    EXPECT_EQ(desktop.boxes.size(), 1u);
}
