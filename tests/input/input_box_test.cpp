// The input box widget on the offscreen platform: Enter (held down, once), the arrows and the
// scrolling keys, the "Edit" menu's gestures and commands.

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

// Drives one InputBox with synthetic key, mouse and clipboard input, then checks the signals it
// emits, its text and its caret. Events are delivered synchronously, so a QSignalSpy can be read
// right after the call that sent one; just the hold gesture and the modal question need a running
// event loop. The tests show a division of work: the box reports Enter, recall, tab and scroll
// requests as signals and leaves its text alone, while pasting, undo and completion are carried
// out inside it.
class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.resize(300, 30);
        box.show();
        box.setFocus();
    }

    // Builds the press by hand because QTest::keyClick has no way to set the auto-repeat flag. No
    // matching release is sent.
    void key(int code, bool autoRepeat = false, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(&box, &press);
    }

    // GoogleTest constructs a new fixture for each test, so text, selection and undo history never
    // carry over from one test to the next.
    InputBox box;
};

TEST_F(InputBoxTest, EnterSendsOnceWhileHeldAndKeepsWhatFollows)
{
    QSignalSpy entered(&box, &InputBox::lineEntered);
    QTest::keyClicks(&box, QStringLiteral("hello"));
    key(Qt::Key_Return);
    // Repeats carry the auto-repeat flag and must not send again, whichever of the two Enter keys
    // they name: four presses so far, one signal.
    key(Qt::Key_Return, true);
    key(Qt::Key_Return, true);
    key(Qt::Key_Enter, true);
    EXPECT_EQ(entered.count(), 1);
    // The box itself empties nothing, and keys typed right after Enter are kept.
    QTest::keyClicks(&box, QStringLiteral(" x"));
    EXPECT_EQ(box.text(), QStringLiteral("hello x"));
    // No release came in between, so it is the cleared repeat flag that makes this a new press and
    // brings the count to 2.
    key(Qt::Key_Enter);
    EXPECT_EQ(entered.count(), 2);
}

TEST_F(InputBoxTest, EachKeyAsksForItsOwnThing)
{
    enum class Asks { Nothing, PreviousTab, NextTab, Recall, Scroll };
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* before; ///< the box's text, the caret at its end
        Asks asks;
        // Stays 0 and is not read in rows that ask for nothing or for another tab.
        int argument; ///< the recall step, or the ScrollCommand
        int caretAfter;
    };
    // Turns a command into an int so that one field can hold either a scroll command or the recall
    // step, -1 for Up and 1 for Down.
    const auto scroll = [](ScrollCommand c) { return static_cast<int>(c); };
    const Case cases[] = {
        {"Left, empty", Qt::Key_Left, Qt::NoModifier, "", Asks::PreviousTab, 0, 0},
        {"Right, empty", Qt::Key_Right, Qt::NoModifier, "", Asks::NextTab, 0, 0},
        {"Left moves the caret", Qt::Key_Left, Qt::NoModifier, "abc", Asks::Nothing, 0, 2},
        {"Right at the end", Qt::Key_Right, Qt::NoModifier, "abc", Asks::Nothing, 0, 3},
        {"Up, empty", Qt::Key_Up, Qt::NoModifier, "", Asks::Recall, -1, 0},
        {"Up over text", Qt::Key_Up, Qt::NoModifier, "abc", Asks::Recall, -1, 3},
        {"Down over text", Qt::Key_Down, Qt::NoModifier, "abc", Asks::Recall, 1, 3},
        {"keypad Up", Qt::Key_Up, Qt::KeypadModifier, "abc", Asks::Recall, -1, 3},
        {"Shift+Up is the line edit's", Qt::Key_Up, Qt::ShiftModifier, "abc", Asks::Nothing, 0, 3},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, "abc", Asks::Scroll,
         scroll(ScrollCommand::ThreeLinesUp), 3},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, "", Asks::Scroll,
         scroll(ScrollCommand::ThreeLinesDown), 0},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, "abc", Asks::Scroll,
         scroll(ScrollCommand::BarPageUp), 3},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, "", Asks::Scroll,
         scroll(ScrollCommand::BarPageDown), 0},
        {"Ctrl+Home leaves the caret", Qt::Key_Home, Qt::ControlModifier, "abc", Asks::Scroll,
         scroll(ScrollCommand::ToTop), 3},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, "abc", Asks::Scroll,
         scroll(ScrollCommand::ToEnd), 3},
        {"Home is the line edit's", Qt::Key_Home, Qt::NoModifier, "abc", Asks::Nothing, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one box, so each starts by replacing the text. setText puts the caret at
        // the end, which is why "abc" gives 3 when a key leaves the caret alone, and 2 after Left.
        box.setText(QString::fromLatin1(c.before));
        // Created inside the loop so each row counts from zero, and all four are watched so that a
        // key asking for two things at once fails.
        QSignalSpy previous(&box, &InputBox::previousTabRequested);
        QSignalSpy next(&box, &InputBox::nextTabRequested);
        QSignalSpy recall(&box, &InputBox::recallRequested);
        QSignalSpy scrolled(&box, &InputBox::scrollRequested);
        QTest::keyClick(&box, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(previous.count(), c.asks == Asks::PreviousTab ? 1 : 0);
        EXPECT_EQ(next.count(), c.asks == Asks::NextTab ? 1 : 0);
        // Asserted rather than expected, because at(0) below needs a recorded signal.
        ASSERT_EQ(recall.count(), c.asks == Asks::Recall ? 1 : 0);
        ASSERT_EQ(scrolled.count(), c.asks == Asks::Scroll ? 1 : 0);
        if (c.asks == Asks::Recall) {
            EXPECT_EQ(recall.at(0).at(0).toInt(), c.argument);
        }
        if (c.asks == Asks::Scroll) {
            EXPECT_EQ(static_cast<int>(scrolled.at(0).at(0).value<ScrollCommand>()), c.argument);
        }
        // The box itself changes nothing but the caret: the App decides what to show.
        EXPECT_EQ(box.text(), QString::fromLatin1(c.before));
        EXPECT_EQ(box.cursorPosition(), c.caretAfter);
    }
}

TEST_F(InputBoxTest, EscapeIsTheBoxsOwn)
{
    QTest::keyClicks(&box, QStringLiteral("abc"));
    // Sent straight to the widget, so no shortcut lookup comes before it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
    EXPECT_EQ(box.text(), QStringLiteral("abc"));
}

TEST_F(InputBoxTest, HoldAndRightButtonAskForTheEditMenu)
{
    QSignalSpy hold(&box, &InputBox::holdMenuRequested);
    // The event carries both the local and the global point; the signal must report the global
    // one.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), box.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&box, &right);
    ASSERT_EQ(hold.count(), 1);
    EXPECT_EQ(hold.at(0).at(0).toPoint(), box.mapToGlobal(QPoint(5, 5)));

    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Runs the event loop so the hold can elapse while the button is still down. It returns as
    // soon as the signal arrives; 3000 ms is just the upper limit.
    ASSERT_TRUE(hold.wait(3000));
    EXPECT_EQ(hold.count(), 2);
    EXPECT_EQ(hold.at(1).at(0).toPoint(), box.mapToGlobal(QPoint(10, 10)));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));

    // A press let go before the time is a tap.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Waits 300 ms past the hold time, so a hold still pending after the release would have fired
    // and raised the count to 3.
    EXPECT_FALSE(hold.wait(InputBox::HoldMs + 300));
    EXPECT_EQ(hold.count(), 2);
}

TEST_F(InputBoxTest, EditStateAndCommands)
{
    InputEditState state = box.editState();
    EXPECT_EQ(state.length, 0);
    // With nothing selected the two ends are equal; the test does not fix their value.
    EXPECT_EQ(state.selectionStart, state.selectionEnd);
    // Typed rather than set, since QLineEdit::setText clears the undo history that canUndo and the
    // Undo command depend on.
    QTest::keyClicks(&box, QStringLiteral("hello world"));
    box.setSelection(0, 5);
    state = box.editState();
    EXPECT_EQ(state.selectionStart, 0);
    EXPECT_EQ(state.selectionEnd, 5);
    EXPECT_EQ(state.length, 11);
    EXPECT_TRUE(state.canUndo);

    // Removes units 0 to 4, "hello", and leaves the space, so the text is " world".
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
    // A command that is not an edit command returns false, which tells the caller it was not
    // handled here.
    EXPECT_FALSE(box.runEditCommand(Cmd::Quit));
}

TEST_F(InputBoxTest, PasteKeepsTheLinesAndDropsOneTrailingBreak)
{
    QTest::keyClicks(&box, QStringLiteral(">"));
    // CR LF becomes a single LF, inner breaks stay, and the last break goes. The ">" typed first
    // shows that the paste goes in at the caret.
    QApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree\n"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral(">one\ntwo\nthree"));
    box.clear();
    QApplication::clipboard()->setText(QStringLiteral("a\nb\n"));
    // The menu command must follow the same rule as Ctrl+V: "a\nb\n" arrives as "a\nb".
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
        QString cancelText;
        // Must be queued before askToSendLines, which blocks until it is answered; the timer then
        // fires inside the dialog's own event loop. Capturing by reference works because these
        // locals outlive that call.
        QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(question, nullptr);
            asked = question->text();
            // Starts from the first button, or null if there are none; a button labelled exactly
            // "Send" then takes its place.
            auto* send = qobject_cast<QPushButton*>(question->buttons().value(0));
            for (QAbstractButton* button : question->buttons()) {
                if (button->text() == QStringLiteral("Send")) {
                    send = qobject_cast<QPushButton*>(button);
                }
            }
            // Read before either button is pressed, while the dialog is still open.
            sendIsDefault = send != nullptr && question->defaultButton() == send;
            cancelText = question->button(QMessageBox::Cancel)->text();
            if (c.pressSend) {
                // The key goes to the dialog, not to a button, so this row returns true only if
                // Return reaches Send as the default.
                QTest::keyClick(question, Qt::Key_Return); // the default button
            } else {
                question->button(QMessageBox::Cancel)->click();
            }
        });
        EXPECT_EQ(box.askToSendLines(12, QStringLiteral("#trial")), c.pressSend);
        EXPECT_EQ(asked, QStringLiteral("Send 12 lines to #trial?"));
        EXPECT_TRUE(sendIsDefault);
        EXPECT_EQ(cancelText, QStringLiteral("Cancel"));
    }
}

TEST_F(InputBoxTest, TabCompletesInsteadOfMovingTheFocus)
{
    int asked = 0;
    // Called back when the box needs names; the counter records how often.
    box.setCompletionSources([&] {
        ++asked;
        CompletionSources sources;
        sources.members = {QStringLiteral("eve"), QStringLiteral("edgar")};
        sources.speakers = {QStringLiteral("eve")};
        return sources;
    });
    QTest::keyClicks(&box, QStringLiteral("e"));
    QTest::keyClick(&box, Qt::Key_Tab);
    // At the start of the line a name gets ": " after it; further in, as in "hi eve ", just a
    // space.
    EXPECT_EQ(box.text(), QStringLiteral("eve: "));
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_EQ(box.text(), QStringLiteral("edgar: "));
    QTest::keyClick(&box, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(box.text(), QStringLiteral("eve: "));
    // The caret lands after the added suffix: "eve: " is 5 units long.
    EXPECT_EQ(box.cursorPosition(), 5);
    QTest::keyClicks(&box, QStringLiteral("hi e"));
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_EQ(box.text(), QStringLiteral("eve: hi eve "));
    // Three Tabs and one Backtab make 4, so the sources are fetched anew on each press, even when
    // stepping between candidates.
    EXPECT_EQ(asked, 4);
    // Undo takes a completion back.
    box.undo();
    // One undo reverts just the last completion, "eve " back to the typed "e"; the earlier one
    // stays.
    EXPECT_EQ(box.text(), QStringLiteral("eve: hi e"));
}

} // namespace
} // namespace tavlo
