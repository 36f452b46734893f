// The colour picker dialog on the offscreen platform: swatches tapped into a real input box.

#include "dialogs/colour_picker.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tavlo {
namespace {

// Gives each test a shown window with an input box near its bottom edge and a word selected in it,
// so that an inserted code has both a place to go and text to replace. The window owns the input
// box.
class ColourPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(480, 800);
        input = new QLineEdit(&window);
        input->setGeometry(0, 700, 480, 30);
        window.show();
        input->setText(QStringLiteral("hi there"));
        // The selection has to come after setText(), which clears any selection.
        input->setSelection(3, 5); // "there"
    }

    QWidget window;
    QLineEdit* input = nullptr;
};

TEST_F(ColourPickerTest, TwoTapsInsertForegroundAndBackgroundOverTheSelection)
{
    ColourPicker picker(input, &window);
    picker.show();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Foreground Color"));
    // Its bottom edge lies 10 px below the input box's top.
    EXPECT_EQ(picker.frameGeometry().bottom() + 1, window.mapToGlobal(QPoint(0, 700)).y() + 10);
    EXPECT_EQ(picker.frameGeometry().left(), window.mapToGlobal(QPoint(10, 0)).x());
    QTest::mouseClick(picker.swatch(4), Qt::LeftButton);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Background Color"));
    EXPECT_EQ(input->text(), QStringLiteral("hi there")); // nothing yet
    EXPECT_TRUE(picker.isVisible());
    QTest::mouseClick(picker.swatch(1), Qt::LeftButton);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(input->text(), QStringLiteral("hi \x03"
                                            "4,1"));
    // One undo brings back the selected word and removes the code, so the insertion has to be a
    // single undo step, not a deletion followed by typing.
    input->undo();
    EXPECT_EQ(input->text(), QStringLiteral("hi there"));
}

TEST_F(ColourPickerTest, OkAfterOneTapInsertsTheForegroundCancelBeforeInsertsNothing)
{
    {
        // The block ends the picker's life before the next one is opened on the same input box.
        ColourPicker picker(input, &window);
        picker.show();
        QTest::mouseClick(picker.swatch(4), Qt::LeftButton);
        picker.accept();
        EXPECT_EQ(input->text(), QStringLiteral("hi \x03"
                                                "4"));
    }
    // setText() also leaves the cursor at the end with nothing selected, which is why the last
    // block finds its code after the x and not in place of it.
    input->setText(QStringLiteral("x"));
    {
        ColourPicker picker(input, &window);
        picker.show();
        picker.reject();
        EXPECT_EQ(input->text(), QStringLiteral("x"));
    }
    {
        // Closed after one tap by the window's own close: the foreground alone.
        ColourPicker picker(input, &window);
        picker.show();
        QTest::mouseClick(picker.swatch(0), Qt::LeftButton);
        // Closing a visible QDialog goes through reject(), so this is the Cancel path again. What
        // differs from the block before is the tap: with a foreground picked, it is inserted.
        picker.close();
        EXPECT_EQ(input->text(), QStringLiteral("x\x03"
                                                "0"));
    }
}

TEST_F(ColourPickerTest, ModalOpenReturnsWhenClosed)
{
    // open() does not return until the picker closes, so the taps are queued first and run inside
    // its event loop. The picker is created in there, hence the search among the window's
    // children. The second tap completes the pick and closes it.
    QTimer::singleShot(0, [this] {
        auto* picker = window.findChild<ColourPicker*>();
        ASSERT_NE(picker, nullptr);
        QTest::mouseClick(picker->swatch(9), Qt::LeftButton);
        QTest::mouseClick(picker->swatch(9), Qt::LeftButton);
    });
    ColourPicker::open(&window, input);
    EXPECT_EQ(input->text(), QStringLiteral("hi \x03"
                                            "9,9"));
}

} // namespace
} // namespace tavlo
