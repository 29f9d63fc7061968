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

// Window tests compare started commands as text: it must stand for the value
// (a word with blanks or quotes in quotes, an empty one as ""), and a failed
// start leaves no ending to call.
TEST(ScriptedDesktop, RecordsEachCommandAsAValueAndAsText)
{
    ScriptedDesktop desktop;
    const Command batch{"/opt/Zifran Programm/dospgp.bat", {"-ea", "Brief an \"G\".txt", ""}, RunIn::Console};
    EXPECT_EQ(desktop.startProgram(batch), "");
    desktop.queueStartError("kaputt");
    EXPECT_EQ(desktop.startWatchedProgram({"/bin/true"}, [](int) {}), "kaputt");
    EXPECT_EQ(desktop.startAssociation("gedit ^.txt", ""), "");
    EXPECT_EQ(desktop.commands, (std::vector<Command>{batch, {"/bin/true"}, {"gedit"}}));
    EXPECT_EQ(desktop.started, (std::vector<std::string>{
                                   "/opt/Zifran Programm/dospgp.bat -ea \"Brief an \"\"G\"\".txt\" \"\"",
                                   "/bin/true",
                                   "gedit ",
                               }));
    EXPECT_TRUE(desktop.endings.empty());
}
