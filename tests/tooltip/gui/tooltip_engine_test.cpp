/*
 * Drives a TooltipEngine over real Qt widgets and checks when its tip appears, where it opens,
 * what it says and when it goes away. The fixture shows two windows and replaces the engine's
 * mouse with a plain point; a test moves that point and calls tooltipTick() itself, so it need not
 * wait for the timer. Results are read back from the tip window, its label and the timer's
 * interval. Two tests leave this path: one lets the timer do the sampling, the other uses a second
 * engine that reads the real cursor.
 */
#include "tooltip/gui/tooltip_engine.h"
#include "platform/gui/twips.h"
#include "support/scripted_desktop.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zifran {
namespace {

// The dynamic property "tag" holds the text the engine shows as the tip. The parent owns the
// button, so nobody deletes it by hand.
QPushButton* taggedButton(QWidget* parent, const char* name, const QString& tag)
{
    auto* b = new QPushButton(QString::fromLatin1(name), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("tag", tag);
    return b;
}

// Member order matters: the desktop is built before the engine that uses it and destroyed after
// it. The raw pointers are children of the two windows and die with them.
class TooltipEngineTest : public testing::Test {
protected:
    TooltipEngineTest()
    {
        auto* layout = new QVBoxLayout(&window);
        folder = taggedButton(&window, "folder", QStringLiteral("Schlüsselbund auswählen"));
        blank = taggedButton(&window, "blank", QString());
        list = new QListWidget(&window);
        list->setProperty("tag", QStringLiteral("Schlüssel"));
        list->addItem(QStringLiteral("0x1234ABCD Greta"));
        field = new QLineEdit(&window);
        // The empty tag above the folder button, so that the tip below does not cover it.
        for (QWidget* w : {static_cast<QWidget*>(blank), static_cast<QWidget*>(folder), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(field)})
            layout->addWidget(w);
        // Spans x 200 to 499, clear of the other window, which starts at 600, so neither covers
        // the other's controls.
        window.setGeometry(200, 150, 300, 260);
        other.setGeometry(600, 150, 200, 100);
        otherButton = taggedButton(&other, "other", QStringLiteral("Anderes Fenster"));
        otherButton->setGeometry(10, 10, 150, 40);
        other.show();
        window.show();
        window.activateWindow();
        // A tip appears only for controls of the active window, so every test depends on this. It
        // is EXPECT because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // The lambda reads the member at each sample, so assigning to mouse is enough to move it.
        engine.setMouseSource([this] { return mouse; });
        StartTooltipSequence(engine);
    }
    // Runs before the members are destroyed, so the engine stops while both windows still exist.
    ~TooltipEngineTest() override { engine.stopTooltips(); }

    // The mouse goes to the middle of a widget and one sample is taken.
    void sampleAt(QWidget* w, QPoint offset = {})
    {
        mouse = w->mapToGlobal(w->rect().center()) + offset;
        engine.tooltipTick();
    }
    // The tip window is null after stopTooltips(), hence the check before asking for its
    // visibility.
    bool tipShows() const { return engine.tipWindow() && engine.tipWindow()->isVisible(); }
    QString tipText() const { return engine.lblTip()->text(); }

    ScriptedDesktop desktop;
    TooltipEngine engine{desktop};
    QWidget window;
    QWidget other;
    QPushButton* folder;
    QPushButton* blank;
    QPushButton* otherButton;
    QListWidget* list;
    QLineEdit* field;
    QPoint mouse;
};

TEST_F(TooltipEngineTest, TipShowsTheTagBelowTheMouseWithoutTakingTheFocus)
{
    // The timer has two paces: 1000 ms while waiting for a tip to show, 50 ms once one is up, so
    // that leaving the control is noticed quickly.
    EXPECT_EQ(engine.timer().interval(), 1000);
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    QWidget* tip = engine.tipWindow();
    EXPECT_EQ(tip->objectName(), QStringLiteral("frmTip"));
    EXPECT_TRUE(tip->windowTitle().isEmpty());
    EXPECT_EQ(tipText(), QStringLiteral("Schlüsselbund auswählen"));
    // Starting 18 pixels below the mouse keeps the tip out from under it; a sample that finds the
    // mouse on the tip would hide it.
    EXPECT_EQ(tip->geometry().topLeft(), mouse + QPoint(-2, 18));
    // The label sits at (3, 2) with the same margin on the opposite sides: 2 * 3 = 6 and 2 * 2 =
    // 4.
    EXPECT_EQ(tip->size(), engine.lblTip()->size() + QSize(6, 4));
    EXPECT_EQ(engine.lblTip()->pos(), QPoint(3, 2)); // 2 and 1 pixels inside the border
    EXPECT_EQ(engine.timer().interval(), 50);

    // Never activated, the focus stays where it was, no frame, above the rest.
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(tip->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(tip->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(tip->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(tip->windowFlags() & Qt::WindowStaysOnTopHint);

    // Light yellow inside a black single-line border.
    const QImage image = tip->grab().toImage();
    // The mask drops the alpha byte, leaving only red, green and blue to compare.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0xFFFF80u);
    const QImage label = engine.lblTip()->grab().toImage();
    EXPECT_EQ(label.pixel(0, 0) & 0xFFFFFF, 0xFFFF80u);
}

TEST_F(TooltipEngineTest, LeavingForAnEmptyTagOrNoControlHidesTheTip)
{
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    sampleAt(blank);
    EXPECT_FALSE(tipShows());
    EXPECT_EQ(engine.timer().interval(), 1000);

    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    sampleAt(field); // a widget without a tag and no tagged parent
    EXPECT_FALSE(tipShows());

    // A control of a window that is not the active one shows nothing.
    sampleAt(otherButton);
    EXPECT_FALSE(tipShows());
}

TEST_F(TooltipEngineTest, ListViewportStandsForItsList)
{
    // Under the mouse Qt finds the viewport, a child of the list that has no tag itself; the text
    // has to come from the parent.
    sampleAt(list->viewport());
    ASSERT_TRUE(tipShows());
    EXPECT_EQ(tipText(), QStringLiteral("Schlüssel"));
}

TEST_F(TooltipEngineTest, MouseOnTheTipHidesItThenTheControlBelowShows)
{
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    // Put the tip over the list, as if the mouse had moved down onto it.
    engine.tipWindow()->move(list->mapToGlobal(QPoint(5, 5)));
    mouse = engine.tipWindow()->geometry().center();
    // Makes sure the next tick really meets the tip and not the list beneath it.
    ASSERT_EQ(QApplication::widgetAt(mouse)->window(), engine.tipWindow());
    engine.tooltipTick();
    EXPECT_FALSE(tipShows());
    // The pace stays fast although no tip shows, so the control below gets its turn soon.
    EXPECT_EQ(engine.timer().interval(), 50);
    engine.tooltipTick();
    ASSERT_TRUE(tipShows());
    EXPECT_EQ(tipText(), QStringLiteral("Schlüssel"));
    EXPECT_EQ(engine.tipWindow()->pos(), mouse + QPoint(-2, 18));
}

TEST_F(TooltipEngineTest, LongTagsWrapAtTheirLimit)
{
    folder->setProperty("tag", QStringLiteral("Kurz"));
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    // Height of a one-line tip, the measure for the wrapped one further down.
    const int lineHeight = engine.lblTip()->height();
    EXPECT_FALSE(engine.lblTip()->wordWrap());

    const QString text =
        QStringLiteral("Ein recht langer Hinweis, der auf einer Zeile deutlich mehr als zwei Zoll breit "
                       "wäre und daher umbrochen werden muss, damit er lesbar bleibt");
    folder->setProperty("tag", text);
    // Passing over the blank button closes the old tip, so the next sample opens a fresh one with
    // the new tag.
    sampleAt(blank);
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    EXPECT_TRUE(engine.lblTip()->wordWrap());
    // 2880 twips are two inches, at 1440 twips to the inch.
    EXPECT_EQ(engine.lblTip()->width(), pixelsX(2880));
    EXPECT_GT(engine.lblTip()->height(), 2 * lineHeight);
    EXPECT_EQ(engine.tipWindow()->size(), engine.lblTip()->size() + QSize(6, 4));

    // One word wider than the narrow limit is never cut.
    const QString word = QStringLiteral("Grundeinstellungsschlüsselverwaltung");
    folder->setProperty("tag", word + QStringLiteral(" ab"));
    sampleAt(blank);
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    // Checks the premise: if the font made the word narrower than the limit, the next line would
    // prove nothing.
    EXPECT_GT(engine.lblTip()->fontMetrics().horizontalAdvance(word), pixelsX(1440));
    EXPECT_GE(engine.lblTip()->width(), engine.lblTip()->fontMetrics().horizontalAdvance(word));
}

TEST_F(TooltipEngineTest, TipOpensLeftAndAboveAtTheScreenEdge)
{
    // A screen that ends just right of and below the button's middle.
    const QPoint middle = folder->mapToGlobal(folder->rect().center());
    // The desktop takes its size in twips. Only 10 pixels remain below the mouse, so a tip
    // starting 18 below would lie off the screen.
    desktop.setScreen({twipsX(middle.x() + 10), twipsY(middle.y() + 10)});
    sampleAt(folder);
    ASSERT_TRUE(tipShows());
    const QRect tip = engine.tipWindow()->geometry();
    // QRect::right() is the last pixel inside, so + 1 gives the edge: with the mouse at x = 350
    // the tip's last column is 345.
    EXPECT_EQ(tip.right() + 1, middle.x() - 4);
    EXPECT_EQ(tip.bottom() + 1, middle.y());
}

TEST_F(TooltipEngineTest, TimerSamplesByItselfAndStopEndsEverything)
{
    engine.setTooltipTimes(20, 20);
    mouse = folder->mapToGlobal(folder->rect().center());
    // Runs the event loop until the timer has sampled; nothing here calls tooltipTick().
    QTRY_VERIFY(tipShows());
    EXPECT_EQ(tipText(), QStringLiteral("Schlüsselbund auswählen"));

    engine.hideTooltip();
    EXPECT_FALSE(tipShows());
    EXPECT_FALSE(engine.timer().isActive());
    // Hiding stops the timer but keeps the window; stopTooltips() removes that too.
    ASSERT_NE(engine.tipWindow(), nullptr);

    engine.stopTooltips();
    EXPECT_EQ(engine.tipWindow(), nullptr);
    EXPECT_FALSE(engine.timer().isActive());
    // Stopping again, or hiding, while off changes nothing.
    engine.stopTooltips();
    engine.hideTooltip();
    EXPECT_EQ(engine.tipWindow(), nullptr);
    // Three of the 20 ms periods: a timer still running would have brought the tip back by now.
    QTest::qWait(60);
    EXPECT_EQ(engine.tipWindow(), nullptr);
}

TEST_F(TooltipEngineTest, RealMousePositionIsSampledByDefault)
{
    // No mouse source is set on this engine, so it has to ask QCursor.
    TooltipEngine real(desktop);
    StartTooltipSequence(real);
    QCursor::setPos(folder->mapToGlobal(folder->rect().center()));
    real.tooltipTick();
    ASSERT_TRUE(real.tipWindow()->isVisible());
    EXPECT_EQ(real.lblTip()->text(), QStringLiteral("Schlüsselbund auswählen"));
    EXPECT_EQ(real.tipWindow()->pos(), QCursor::pos() + QPoint(-2, 18));
    real.stopTooltips();
}

} // namespace
} // namespace zifran
