// The input box widget on the offscreen platform: Enter (held down, once), the arrows, the
// "Edit" menu's gestures and commands.

#include "input/command_ids.h"
#include "input/input_box.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace tavlo {
namespace {

class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.resize(300, 30);
        box.show();
        box.setFocus();
    }

    void key(int code, bool autoRepeat = false, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(&box, &press);
    }

    InputBox box;
};

TEST_F(InputBoxTest, EnterSendsOnceWhileHeldAndKeepsWhatFollows)
{
    QSignalSpy entered(&box, &InputBox::lineEntered);
    QTest::keyClicks(&box, QStringLiteral("hello"));
    key(Qt::Key_Return);
    key(Qt::Key_Return, true);
    key(Qt::Key_Return, true);
    key(Qt::Key_Enter, true);
    EXPECT_EQ(entered.count(), 1);
    // The box itself empties nothing, and keys typed right after Enter are kept.
    QTest::keyClicks(&box, QStringLiteral(" x"));
    EXPECT_EQ(box.text(), QStringLiteral("hello x"));
    key(Qt::Key_Enter);
    EXPECT_EQ(entered.count(), 2);
}

TEST_F(InputBoxTest, ArrowsSwitchTabsOnlyWhenEmptyAndAlwaysScroll)
{
    QSignalSpy previous(&box, &InputBox::previousTabRequested);
    QSignalSpy next(&box, &InputBox::nextTabRequested);
    QSignalSpy scroll(&box, &InputBox::scrollRequested);
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyClick(&box, Qt::Key_Right);
    QTest::keyClick(&box, Qt::Key_Right);
    EXPECT_EQ(previous.count(), 1);
    EXPECT_EQ(next.count(), 2);

    QTest::keyClicks(&box, QStringLiteral("abc"));
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyClick(&box, Qt::Key_Left);
    EXPECT_EQ(box.cursorPosition(), 1) << "with text the caret moves";
    QTest::keyClick(&box, Qt::Key_Right);
    EXPECT_EQ(box.cursorPosition(), 2);
    EXPECT_EQ(previous.count(), 1);
    EXPECT_EQ(next.count(), 2);

    QTest::keyClick(&box, Qt::Key_Up);
    QTest::keyClick(&box, Qt::Key_Down);
    box.clear();
    QTest::keyClick(&box, Qt::Key_Up);
    ASSERT_EQ(scroll.count(), 3);
    EXPECT_EQ(scroll.at(0).at(0).toInt(), -InputScrollLines);
    EXPECT_EQ(scroll.at(1).at(0).toInt(), InputScrollLines);
    EXPECT_EQ(scroll.at(2).at(0).toInt(), -InputScrollLines);
    EXPECT_EQ(box.text(), QString());
}

TEST_F(InputBoxTest, EscapeIsTheBoxsOwn)
{
    QTest::keyClicks(&box, QStringLiteral("abc"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
    EXPECT_EQ(box.text(), QStringLiteral("abc"));
}

TEST_F(InputBoxTest, HoldAndRightButtonAskForTheEditMenu)
{
    QSignalSpy hold(&box, &InputBox::holdMenuRequested);
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), box.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&box, &right);
    ASSERT_EQ(hold.count(), 1);
    EXPECT_EQ(hold.at(0).at(0).toPoint(), box.mapToGlobal(QPoint(5, 5)));

    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(hold.wait(3000));
    EXPECT_EQ(hold.count(), 2);
    EXPECT_EQ(hold.at(1).at(0).toPoint(), box.mapToGlobal(QPoint(10, 10)));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    // A press let go before the time is a tap.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(hold.wait(InputBox::HoldMs + 300));
    EXPECT_EQ(hold.count(), 2);
}

TEST_F(InputBoxTest, EditStateAndCommands)
{
    InputEditState state = box.editState();
    EXPECT_EQ(state.length, 0);
    EXPECT_EQ(state.selectionStart, state.selectionEnd);
    QTest::keyClicks(&box, QStringLiteral("hello world"));
    box.setSelection(0, 5);
    state = box.editState();
    EXPECT_EQ(state.selectionStart, 0);
    EXPECT_EQ(state.selectionEnd, 5);
    EXPECT_EQ(state.length, 11);
    EXPECT_TRUE(state.canUndo);

    EXPECT_TRUE(box.runEditCommand(Cmd::Delete));
    EXPECT_EQ(box.text(), QStringLiteral(" world"));
    EXPECT_TRUE(box.runEditCommand(Cmd::Undo));
    EXPECT_EQ(box.text(), QStringLiteral("hello world"));
    EXPECT_TRUE(box.runEditCommand(Cmd::SelectAll));
    state = box.editState();
    EXPECT_EQ(state.selectionStart, 0);
    EXPECT_EQ(state.selectionEnd, 11);
    // Inserted text replaces the selection and can be undone.
    box.insertText(QStringLiteral("\x02"));
    EXPECT_EQ(box.text(), QStringLiteral("\x02"));
    box.runEditCommand(Cmd::Undo);
    EXPECT_EQ(box.text(), QStringLiteral("hello world"));
    EXPECT_FALSE(box.runEditCommand(Cmd::Quit));
}

TEST_F(InputBoxTest, PasteKeepsTheLinesAndDropsOneTrailingBreak)
{
    QTest::keyClicks(&box, QStringLiteral(">"));
    QApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree\n"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral(">one\ntwo\nthree"));
    box.clear();
    QApplication::clipboard()->setText(QStringLiteral("a\nb\n"));
    EXPECT_TRUE(box.runEditCommand(Cmd::PasteText));
    EXPECT_EQ(box.text(), QStringLiteral("a\nb"));
}

TEST_F(InputBoxTest, ManyLinesAskWithSendAsTheDefault)
{
    struct Case {
        const char* name;
        bool pressSend; ///< else Cancel
    };
    for (const Case c : {Case{"Send", true}, Case{"Cancel", false}}) {
        SCOPED_TRACE(c.name);
        QString asked;
        bool sendIsDefault = false;
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(question, nullptr);
            asked = question->text();
            auto* send = qobject_cast<QPushButton*>(question->buttons().value(0));
            for (QAbstractButton* button : question->buttons()) {
                if (button->text() == QStringLiteral("Send")) {
                    send = qobject_cast<QPushButton*>(button);
                }
            }
            sendIsDefault = send != nullptr && question->defaultButton() == send;
            if (c.pressSend) {
                QTest::keyClick(question, Qt::Key_Return); // the default button
            } else {
                question->button(QMessageBox::Cancel)->click();
            }
        });
        EXPECT_EQ(box.askToSendLines(12, QStringLiteral("#trial")), c.pressSend);
        EXPECT_EQ(asked, QStringLiteral("Send 12 lines to #trial?"));
        EXPECT_TRUE(sendIsDefault);
    }
}

TEST_F(InputBoxTest, TabCompletesInsteadOfMovingTheFocus)
{
    int asked = 0;
    box.setCompletionSources([&] {
        ++asked;
        CompletionSources sources;
        sources.members = {QStringLiteral("eve"), QStringLiteral("edgar")};
        sources.speakers = {QStringLiteral("eve")};
        return sources;
    });
    QTest::keyClicks(&box, QStringLiteral("e"));
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_EQ(box.text(), QStringLiteral("eve: "));
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_EQ(box.text(), QStringLiteral("edgar: "));
    QTest::keyClick(&box, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(box.text(), QStringLiteral("eve: "));
    EXPECT_EQ(box.cursorPosition(), 5);
    QTest::keyClicks(&box, QStringLiteral("hi e"));
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_EQ(box.text(), QStringLiteral("eve: hi eve "));
    EXPECT_EQ(asked, 4);
    // Undo takes a completion back.
    box.undo();
    EXPECT_EQ(box.text(), QStringLiteral("eve: hi e"));
}

} // namespace
} // namespace tavlo
