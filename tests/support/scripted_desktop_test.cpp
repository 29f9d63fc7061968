#include "support/scripted_desktop.h"

#include <gtest/gtest.h>

using namespace zifran;

// Window tests rely on these rules to catch an unexpected or missing prompt.
TEST(ScriptedDesktop, AnswersComeFromTheQueueInOrder)
{
    ScriptedDesktop desktop;
    desktop.queueAnswer(box::No);
    desktop.queueAnswer(box::Cancel);
    EXPECT_EQ(desktop.messageBox("Hinweis", box::Exclamation, "T"), box::Ok) << "an OK box takes no answer";
    EXPECT_EQ(desktop.messageBox("Frage 1", box::Stop | box::YesNo, "T"), box::No);
    EXPECT_EQ(desktop.messageBox("Frage 2", box::Stop | box::YesNoCancel, "T"), box::Cancel);
    EXPECT_THROW(desktop.messageBox("Frage 3", box::Question | box::YesNo, "T"), std::logic_error);
    EXPECT_EQ(desktop.boxes.size(), 4u);

    desktop.queueFileName(std::nullopt);
    EXPECT_EQ(desktop.openFileDialog({}), std::nullopt);
    EXPECT_THROW(desktop.saveFileDialog({}), std::logic_error);
    EXPECT_FALSE(desktop.answersLeft());
}
