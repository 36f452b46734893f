// The Macros List dialog's real widgets: add, edit, delete, paste, the hold menu, and what
// closing stores.

#include "dialogs/macros_dialog.h"

#include "dialogs/dialog_ids.h"
#include "platform/app_paths.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace tavlo {
namespace {

// Drives the Macros List dialog through its own buttons, label editor and menu, and checks what
// that does to the caller's macro list, the input line and the settings. Each test builds the
// dialog on a list and an input line that the test keeps, then acts on it by row number or by
// button name. An edit takes two steps: Add or Edit opens a label editor inside the list view, and
// finishEdit types into it and ends it. Changes stay in the dialog until it closes, by whichever
// way, and only then reach the caller's list and the settings.
class MacrosDialogTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so macros and input start fresh, but the settings
    // file outlives a test. Left in place, macros stored by one test would still be there when
    // another checks that nothing is stored before closing.
    void SetUp() override { QFile::remove(paths::settingsFile()); }

    static QStringList storedMacros()
    {
        RegistryKey key;
        return loadMacros(key);
    }

    /// The label editor open in the list, or null.
    static QLineEdit* labelEditor(MacrosDialog& dialog)
    {
        // findChild gives null when no child has this name and type, so the dialog's view has to
        // keep the object name "Macros".
        auto* view = dialog.findChild<QTreeWidget*>(QStringLiteral("Macros"));
        // Closed editors linger until their deferred deletion; the open one is visible.
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>()) {
            if (editor->isVisible()) {
                return editor;
            }
        }
        return nullptr;
    }

    /// Types `text` into the open label editor and ends the edit with Enter.
    static void finishEdit(MacrosDialog& dialog, const QString& text)
    {
        QLineEdit* editor = labelEditor(dialog);
        // A failed ASSERT returns from this helper alone, and the calling test goes on with its
        // next line.
        ASSERT_NE(editor, nullptr);
        // The editor opens with the old label in it, so that is cleared first. With an empty
        // `text` keyClicks types nothing and the edit ends on an empty label.
        editor->selectAll();
        editor->del();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the view ends the edit after the key
    }

    void click(MacrosDialog& dialog, const char* button)
    {
        auto* b = dialog.findChild<QPushButton*>(QString::fromLatin1(button));
        // The name goes into the message because a null pointer alone would not tell which button
        // was missing.
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Out of order as given. Sorted, the two that begin with a slash come before Alpha.
    QStringList macros{QStringLiteral("/j #zeta"), QStringLiteral("Alpha"),
                       QStringLiteral("/me waves")};
    // Destroyed only after the test body has ended, so it outlives the dialogs that were given its
    // address.
    QLineEdit input;
};

TEST_F(MacrosDialogTest, ShowsTheMacrosSortedWithTheFirstSelected)
{
    MacrosDialog dialog(macros, &input);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Macros List"));
    EXPECT_EQ(dialog.shownItems(),
              (QStringList{QStringLiteral("/j #zeta"), QStringLiteral("/me waves"),
                           QStringLiteral("Alpha")}));
    EXPECT_EQ(dialog.selectedRow(), 0);
}

TEST_F(MacrosDialogTest, AddEditDeleteAndWhatClosingStores)
{
    MacrosDialog dialog(macros, &input);
    dialog.show();
    click(dialog, "Add");
    EXPECT_TRUE(dialog.editing());
    EXPECT_TRUE(dialog.shownItems().contains(QStringLiteral("empty")));
    // OK while a label is being edited leaves the dialog open.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    finishEdit(dialog, QStringLiteral("/j #beta"));
    EXPECT_FALSE(dialog.editing());
    // The new row, renamed from "empty", has moved to row 0 once the edit ended.
    EXPECT_EQ(dialog.shownItems(),
              (QStringList{QStringLiteral("/j #beta"), QStringLiteral("/j #zeta"),
                           QStringLiteral("/me waves"), QStringLiteral("Alpha")}));

    // An edit that ends empty keeps the old text.
    dialog.selectRow(3);
    // Row 3 is Alpha, the last of the four.
    click(dialog, "Edit");
    EXPECT_TRUE(dialog.editing());
    finishEdit(dialog, QString());
    EXPECT_TRUE(dialog.shownItems().contains(QStringLiteral("Alpha")));

    // Row 1 is "/j #zeta". As Omega it sorts last and "/me waves" moves up from row 2 to row 1,
    // which is why the next selection looks its row up by text.
    dialog.selectRow(1);
    click(dialog, "Edit");
    finishEdit(dialog, QStringLiteral("Omega"));
    dialog.selectRow(dialog.shownItems().indexOf(QStringLiteral("/me waves")));
    click(dialog, "Delete"); // at once, without asking
    EXPECT_EQ(dialog.shownItems(), (QStringList{QStringLiteral("/j #beta"), QStringLiteral("Alpha"),
                                                QStringLiteral("Omega")}));
    EXPECT_TRUE(storedMacros().isEmpty()); // nothing before closing

    click(dialog, "Close");
    EXPECT_FALSE(dialog.isVisible());
    const QStringList expected{QStringLiteral("/j #beta"), QStringLiteral("Alpha"),
                               QStringLiteral("Omega")};
    EXPECT_EQ(macros, expected);
    EXPECT_EQ(storedMacros(), expected);
    EXPECT_TRUE(input.text().isEmpty());
}

TEST_F(MacrosDialogTest, AddEndedEmptyKeepsEmpty)
{
    MacrosDialog dialog(macros, &input);
    dialog.show();
    click(dialog, "Add");
    finishEdit(dialog, QString());
    // reject() is also where Escape ends. It keeps the new row, so leaving the dialog this way
    // does not undo anything.
    dialog.reject();
    EXPECT_TRUE(macros.contains(QStringLiteral("empty")));
}

TEST_F(MacrosDialogTest, PasteInsertsAtTheCaretAndCloses)
{
    input.setText(QStringLiteral("say  now"));
    // Position 4 lies between the two spaces, so the pasted word gets one on each side.
    input.setCursorPosition(4);
    macros.append(QString(300, u'm'));
    MacrosDialog dialog(macros, &input);
    dialog.show();
    dialog.selectRow(dialog.shownItems().indexOf(QStringLiteral("Alpha")));
    click(dialog, "Paste");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(input.text(), QStringLiteral("say Alpha now"));
    EXPECT_EQ(storedMacros().size(), 4); // closing saved

    // A long macro is pasted cut to its first 254 characters, replacing the selection.
    input.setText(QStringLiteral("xx"));
    input.selectAll();
    // The 300-character macro is looked up whole below, after the first dialog has saved, so the
    // cut to 254 belongs to pasting and not to the list.
    MacrosDialog again(macros, &input);
    again.show();
    again.selectRow(again.shownItems().indexOf(QString(300, u'm')));
    again.runCommand(Dlg::MacroPaste);
    EXPECT_EQ(input.text(), QString(254, u'm'));
}

TEST_F(MacrosDialogTest, PasteWithoutSelectionDoesNothing)
{
    QStringList none;
    MacrosDialog dialog(none, &input);
    dialog.show();
    // An empty list has no row to select, hence -1. Each command then has to return without
    // acting, and Paste must not close the dialog as it does otherwise.
    EXPECT_EQ(dialog.selectedRow(), -1);
    click(dialog, "Paste");
    click(dialog, "Edit");
    click(dialog, "Delete");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.editing());
    EXPECT_TRUE(input.text().isEmpty());
}

TEST_F(MacrosDialogTest, ClosingKeepsTheFirstTwentyInSortedOrder)
{
    QStringList many;
    // Two digits with a leading zero make text order equal number order. The texts go in from 24
    // down to 00, so keeping 00 to 19 shows that sorting comes before the cut; cutting first would
    // keep 05 to 24.
    for (int i = 24; i >= 0; --i) {
        many.append(QStringLiteral("macro %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    MacrosDialog dialog(many, &input);
    dialog.show();
    dialog.accept(); // OK when no label is edited: as Close
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(many.size(), 20);
    EXPECT_EQ(many.front(), QStringLiteral("macro 00"));
    EXPECT_EQ(many.back(), QStringLiteral("macro 19"));
    EXPECT_EQ(storedMacros(), many);
}

TEST_F(MacrosDialogTest, HoldMenuCarriesTheListCommands)
{
    MacrosDialog dialog(macros, &input);
    dialog.show();
    QStringList texts;
    for (QAction* action : dialog.holdMenu()->actions()) {
        texts.append(action->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Paste"), QStringLiteral("Add"),
                                  QStringLiteral("Edit"), QStringLiteral("Delete")}));
    dialog.selectRow(0);
    // Position 3 is Delete by the order just checked.
    dialog.holdMenu()->actions().at(3)->trigger(); // Delete
    EXPECT_EQ(dialog.shownItems().size(), 2);
}

} // namespace
} // namespace tavlo
