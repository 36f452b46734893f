// The application's window on the offscreen platform: the creation steps, the layout the
// children get, the menus' states, the view signals and the close button.

#include "app/app.h"
#include "app/main_window.h"
#include "chatview/find_bar.h"
#include "input/command_ids.h"
#include "input/window_keys.h"
#include "platform/app_paths.h"
#include "platform/secret_store.h"
#include "settings/registry_key.h"
#include "support/qstring_printer.h"
#include "support/test_env.h"
#include "tabs/tab_strip.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavlo {
namespace {

/// Settings that never reach a real server: the active entry is a closed loopback port.
void writeLoopbackSettings()
{
    Settings settings;
    settings.servers[0].Server = QStringLiteral("127.0.0.1");
    settings.servers[0].Port = 1; // nothing listens there
    // Start-up makes no attempt of its own, so the tests begin disconnected with Connect enabled.
    settings.AutoConnect = false;
    RegistryKey key;
    SecretStore secrets;
    // ASSERT_TRUE returns from the function it stands in, which is why this helper returns void.
    ASSERT_TRUE(settings.save(key, secrets));
}

// Starts a complete App for each test on saved loopback settings and a trace file in a temporary
// directory. The settings must be written before the App is built, and the window is asked for
// after start() has succeeded.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeLoopbackSettings();
        trace = test::makeTempDir(QStringLiteral("mw")) + QStringLiteral("/trace.txt");
        app = std::make_unique<App>(AppOptions{trace});
        ASSERT_TRUE(app->start());
        window = app->window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { app.reset(); }

    QAction* item(MenuId menu, int number) const
    {
        // A missing item is reported with its number here, since the null pointer alone would not
        // tell the caller which command was absent.
        QAction* action = window->action(menu, number);
        EXPECT_NE(action, nullptr) << number;
        return action;
    }

    QString trace;
    std::unique_ptr<App> app;
    // Taken from the App and not owned by the fixture; it is not used after TearDown has destroyed
    // the App.
    MainWindow* window = nullptr;
};

TEST_F(MainWindowTest, StartsWithTheSystemTabAndTheGreeting)
{
    EXPECT_EQ(app->tabs().count(), 1);
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlo"));
    // The trace is read while the App is still running, so the greeting must already have been
    // written out. Comparing the whole content also shows that start-up printed no other line.
    // Each entry is the tab's name, a tab character, the markup and a newline.
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              QByteArray("System\t<font color=\"green\">Welcome to Tavlo!</font>\n"));
    // Through the focus proxy, focus given to the window lands in the input box; the strip refuses
    // focus, so a click on a tab does not take the keyboard away from typing.
    EXPECT_EQ(window->focusProxy(), window->inputBox());
    EXPECT_EQ(window->tabStrip()->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, ChildrenFollowTheLayoutOnResize)
{
    // A tall, a wide and a small window, applied to the same instance one after another, so each
    // step also checks a change from an earlier layout.
    for (const QSize size : {QSize(480, 800), QSize(1000, 700), QSize(320, 480)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QApplication::processEvents();
        // The expected rectangles come from the layout function itself, fed with the measured
        // heights of the bar, the box and the strip. The test thus checks that the widgets are
        // placed where the layout says, not the layout's arithmetic.
        const WindowLayout expected =
            layoutWindow({window->size(), window->currentLayout().bar.height(),
                          window->currentLayout().input.height(), window->tabStrip()->stripHeight(),
                          QRect(), false});
        const WindowLayout got = window->currentLayout();
        EXPECT_EQ(got.view, expected.view);
        EXPECT_EQ(window->tabStrip()->geometry(), expected.strip);
        EXPECT_EQ(window->inputBox()->geometry(), expected.input);
        // QRect::bottom() is the last row inside the rectangle, so a bar touching the lower edge
        // of a window 800 high ends at 799.
        EXPECT_EQ(got.bar.bottom(), window->height() - 1);
        const TabView* current = app->tabs().currentView();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(dynamic_cast<const QWidget*>(current)->geometry(), expected.view);
    }
}

TEST_F(MainWindowTest, MenuStatesFollowTheProgram)
{
    EXPECT_TRUE(item(MenuId::Menu, Cmd::Connect)->isEnabled());
    EXPECT_FALSE(item(MenuId::Menu, Cmd::Disconnect)->isEnabled());
    EXPECT_TRUE(item(MenuId::Menu, Cmd::EnableAutoScroll)->isChecked());
    EXPECT_FALSE(item(MenuId::Menu, Cmd::ClickToCopy)->isChecked());
    // System is the one tab at this point, and it cannot be closed.
    EXPECT_FALSE(item(MenuId::Commands, Cmd::CloseCurrentTab)->isEnabled());
    EXPECT_TRUE(item(MenuId::Menu, Cmd::Preferences)->isEnabled());
    EXPECT_FALSE(item(MenuId::Commands, Cmd::AddToMacros)->isEnabled());
    window->inputBox()->setText(QStringLiteral("/j #x"));
    // The state of Add to Macros is worked out as the popup opens, so the signal has to be sent
    // after each change of the box before the item is looked at.
    Q_EMIT window->menu(MenuId::Commands)->aboutToShow();
    EXPECT_TRUE(item(MenuId::Commands, Cmd::AddToMacros)->isEnabled());
    window->inputBox()->clear();
    Q_EMIT window->menu(MenuId::Commands)->aboutToShow();
    EXPECT_FALSE(item(MenuId::Commands, Cmd::AddToMacros)->isEnabled());

    ASSERT_TRUE(app->tabs().openTab(QStringLiteral("#a&b")));
    app->tabs().selectTab(1);
    // Qt reads a single "&" in an action's text as a mnemonic mark, so the tab's name "#a&b" must
    // be stored with it doubled to be displayed unchanged.
    EXPECT_EQ(item(MenuId::Commands, Cmd::SwitchToTab[1])->text(), QStringLiteral("#a&&b"));
    EXPECT_TRUE(item(MenuId::Commands, Cmd::SwitchToTab[1])->isEnabled());
    // Two tabs fill slots 0 and 1; slot 2 has no tab and shows the disabled placeholder.
    EXPECT_EQ(item(MenuId::Commands, Cmd::SwitchToTab[2])->text(), QStringLiteral("<empty>"));
    EXPECT_FALSE(item(MenuId::Commands, Cmd::SwitchToTab[2])->isEnabled());
    EXPECT_TRUE(item(MenuId::Commands, Cmd::CloseCurrentTab)->isEnabled());
    EXPECT_TRUE(item(MenuId::TabPopup, Cmd::CloseCurrentTab)->isEnabled());

    // Choosing "Tab1" goes back to System.
    item(MenuId::Commands, Cmd::SwitchToTab[0])->trigger();
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    item(MenuId::Menu, Cmd::ClickToCopy)->trigger();
    EXPECT_TRUE(item(MenuId::Menu, Cmd::ClickToCopy)->isChecked());
    EXPECT_TRUE(app->clickToCopy());

    // Connect asks for an attempt: Connect grays, Disconnect opens.
    item(MenuId::Menu, Cmd::Connect)->trigger();
    // Checked straight after the trigger, with no events processed in between, so the states
    // follow the request and not the outcome of the attempt.
    EXPECT_FALSE(item(MenuId::Menu, Cmd::Connect)->isEnabled());
    EXPECT_TRUE(item(MenuId::Menu, Cmd::Disconnect)->isEnabled());
    item(MenuId::Menu, Cmd::Disconnect)->trigger();
    EXPECT_TRUE(item(MenuId::Menu, Cmd::Connect)->isEnabled());
    // A disconnect asked for by the user must not leave a reconnect waiting.
    EXPECT_FALSE(window->timerActive(TimerId::Reconnect));
}

TEST_F(MainWindowTest, OnlyTheCurrentViewClearsTheUnseenMark)
{
    ASSERT_TRUE(app->tabs().openTab(QStringLiteral("#quiet")));
    app->tabs().selectTab(0);
    // Selecting tab 0 makes System current, so the view of tab 1 is the hidden one. Both are
    // needed as ChatView because the test emits that class's signal.
    auto* other = dynamic_cast<ChatView*>(app->tabs().tabAt(1).view.get());
    auto* system = dynamic_cast<ChatView*>(app->tabs().currentView());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(system, nullptr);
    // The user scrolls System back; a new line there marks it unseen.
    for (int i = 0; i < 200; ++i) {
        // Enough lines to overflow the view; without a scroll range the steps up could not leave
        // the end.
        app->tabs().addLineToTab(QStringLiteral("System"), QStringLiteral("line %1").arg(i));
    }
    for (int i = 0; i < 100; ++i) {
        system->scrollLinesUp();
    }
    // The mark is set because the view no longer shows the end when this line arrives.
    app->tabs().addLineToTab(QStringLiteral("System"), QStringLiteral("new"));
    ASSERT_TRUE(app->tabs().tabAt(0).hasNewText);

    // The signals are emitted by hand, with the view as argument, so the handler is tested apart
    // from real scrolling: the hidden view's signal must leave the mark, the current view's must
    // clear it.
    Q_EMIT other->reachedEnd(other); // a hidden view's end says nothing about System
    EXPECT_TRUE(app->tabs().tabAt(0).hasNewText);
    Q_EMIT system->reachedEnd(system);
    EXPECT_FALSE(app->tabs().tabAt(0).hasNewText);
}

TEST_F(MainWindowTest, CopiedWordReplacesTheSelectionUndoably)
{
    QLineEdit* input = window->inputBox();
    input->setText(QStringLiteral("hello world"));
    // Start 6 and length 5 select "world", so inserting "there " gives "hello there " with the
    // trailing space kept.
    input->setSelection(6, 5);
    auto* view = dynamic_cast<ChatView*>(app->tabs().currentView());
    ASSERT_NE(view, nullptr);
    Q_EMIT view->copyWord(QStringLiteral("there "));
    EXPECT_EQ(input->text(), QStringLiteral("hello there "));
    // One undo has to bring the old text back. QLineEdit::setText clears the undo history, so the
    // word must go in as an edit.
    input->undo();
    EXPECT_EQ(input->text(), QStringLiteral("hello world"));
}

TEST_F(MainWindowTest, TheViewsSelectionFindBarAndMenusReachTheWindow)
{
    auto* view = dynamic_cast<ChatView*>(app->tabs().currentView());
    ASSERT_NE(view, nullptr);
    QLineEdit* input = window->inputBox();
    // Focus takes effect only in an active window, and the key presses and hasFocus() checks below
    // depend on it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    input->setFocus();
    app->tabs().addLineToTab(QStringLiteral("System"), QStringLiteral("copy me please"));
    // The line just added is the last one, so its index is the size less one.
    const qsizetype last = view->model().lines().size() - 1;
    view->selectLine(last);

    // Ctrl+C in the box with nothing selected there copies the view's selection.
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copy me please"));
    input->setText(QStringLiteral("mine"));
    // A selection in the box wins over the one in the view, which is still selected here.
    input->selectAll();
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine")) << "the box's own";
    input->clear();

    // The middle button's paste goes into the box.
    Q_EMIT view->pasteToInput(QStringLiteral("pasted"));
    EXPECT_EQ(input->text(), QStringLiteral("pasted"));
    input->clear();

    // Ctrl+F: the find bar over the current view; Escape gives the keyboard back.
    QTest::keyClick(input, Qt::Key_F, Qt::ControlModifier);
    FindBar* find = view->findBar();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(find->edit()->hasFocus());
    // The typed "ME PL" finds "me pl" in "copy me please": the search ignores case and runs across
    // the space, and no other line matches, hence "1 of 1".
    QTest::keyClicks(find->edit(), QStringLiteral("ME PL"));
    EXPECT_EQ(find->countText(), QStringLiteral("1 of 1"));
    QTest::keyClick(find->edit(), Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(input->hasFocus());
    // Closing the bar also has to drop its matches, or the view would keep results of a search
    // that is no longer open.
    EXPECT_TRUE(view->model().find().matches().empty());

    // The hold menu ends with the tab's actions and "Click to Copy".
    const QList<QAction*> actions = view->holdMenu(QPoint(5, 5))->actions();
    ASSERT_FALSE(actions.isEmpty());
    // The pointers are compared, so the hold menu must carry the window's own action; the check
    // mark is then the same in both places.
    EXPECT_EQ(actions.back(), item(MenuId::Menu, Cmd::ClickToCopy));
    EXPECT_TRUE(actions.contains(item(MenuId::TabPopup, Cmd::UsersList)));

    // A nick's menu runs the users list's actions on it.
    Q_EMIT view->nickClicked(QStringLiteral("pal"), window->mapToGlobal(QPoint(10, 10)));
    auto* nickMenu = view->findChild<QMenu*>(QStringLiteral("nickMenu"));
    ASSERT_NE(nickMenu, nullptr);
    QStringList texts;
    // Separators are skipped so that the positions in the list count real entries.
    for (const QAction* a : nickMenu->actions()) {
        if (!a->isSeparator()) {
            texts.append(a->text());
        }
    }
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("Query"), QStringLiteral("WhoIs")}));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kick/Ban")));
    // Triggering the action from code runs it but leaves the popup open, which is why the menu is
    // closed by hand below.
    nickMenu->actions().front()->trigger(); // Query opens the tab
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("pal"));
    nickMenu->close();
}

TEST_F(MainWindowTest, TimersRunByTheirNumbers)
{
    // Two minutes is far longer than the test takes, so the timer cannot run out before it is
    // stopped.
    app->startTimer(TimerId::KeepAlive, 120000);
    EXPECT_TRUE(window->timerActive(TimerId::KeepAlive));
    app->stopTimer(TimerId::KeepAlive);
    EXPECT_FALSE(window->timerActive(TimerId::KeepAlive));
}

TEST_F(MainWindowTest, TheCloseButtonIsQuit)
{
    QCloseEvent close;
    // sendEvent delivers the event before it returns, so the answer can be read from the local
    // object at once.
    QApplication::sendEvent(window, &close);
    EXPECT_FALSE(close.isAccepted()) << "the window itself stays until the program ends";
    EXPECT_TRUE(app->ended());
    // Ending the program removes even System, which the close command refuses to close.
    EXPECT_EQ(app->tabs().count(), 0);
}

// Uses no fixture, because the damaged file has to be in place before the App is built.
TEST(MainWindowStart, SaysWhenTheSettingsFileWasSetAside)
{
    const QString path = paths::settingsFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The file is closed at the end of this block, which puts its bytes on disk before the App
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Damaged in two ways: the section header has no closing bracket, and the next line is no
        // key and value.
        file.write("[General\nthis line has no equals\n");
    }
    const QString trace = test::makeTempDir(QStringLiteral("aside")) + QStringLiteral("/t.txt");
    {
        // The App is destroyed before the trace is read, so its output is complete by then.
        App app(AppOptions{trace});
        ASSERT_TRUE(app.start());
    }
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("The settings file could not be read; it was kept as ") +
                      path + QStringLiteral(".unreadable")))
        << text.toStdString();
    // The copy is removed so that it does not stay behind for later tests.
    QFile::remove(path + QStringLiteral(".unreadable"));
}

TEST_F(MainWindowTest, TypedLinesGoThroughTheInterpreterAndIntoLastMessages)
{
    InputBox* box = window->inputBox();
    box->setFocus();
    // Plain text in "System" is refused and stays for correction.
    QTest::keyClicks(box, QStringLiteral("hello"));
    // A refused line stays in the box but still enters the history: "hello" appears below as the
    // second newest item.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QStringLiteral("hello"));
    box->clear();
    QTest::keyClicks(box, QStringLiteral("/query bob"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("bob"));

    // Index 0 is the newest line, so the numbers grow with age; slots without a line show the
    // disabled placeholder.
    QAction* newest = item(MenuId::Commands, Cmd::LastMessages[0]);
    QAction* second = item(MenuId::Commands, Cmd::LastMessages[1]);
    QAction* third = item(MenuId::Commands, Cmd::LastMessages[2]);
    EXPECT_EQ(newest->text(), QStringLiteral("/query bob"));
    EXPECT_TRUE(newest->isEnabled());
    EXPECT_EQ(second->text(), QStringLiteral("hello"));
    EXPECT_EQ(third->text(), QStringLiteral("<empty>"));
    EXPECT_FALSE(third->isEnabled());
    // Choosing an item puts the whole line back.
    second->trigger();
    EXPECT_EQ(box->text(), QStringLiteral("hello"));

    // The arrows of an empty box walk the tabs.
    box->clear();
    // Left goes from "bob" at index 1 to System at index 0, and Right goes back. The box was
    // cleared first because the arrows serve the tabs while it is empty.
    QTest::keyClick(box, Qt::Key_Left);
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("bob"));
    // A text command goes in at the caret.
    item(MenuId::Commands, Cmd::TextJoin)->trigger();
    EXPECT_EQ(box->text(), QStringLiteral("/j "));
}

TEST_F(MainWindowTest, PastedLinesGoOneByOneAndManyAskFirst)
{
    InputBox* box = window->inputBox();
    box->setFocus();
    // Three lines: no question, each is its own command, in order.
    QApplication::clipboard()->setText(QStringLiteral("/query ann\n/query bea\n/query cid\n"));
    // The text ends with a newline, which must not add a fourth, empty command.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    EXPECT_EQ(item(MenuId::Commands, Cmd::LastMessages[0])->text(), QStringLiteral("/query cid"));
    EXPECT_EQ(item(MenuId::Commands, Cmd::LastMessages[1])->text(), QStringLiteral("/query bea"));
    EXPECT_EQ(item(MenuId::Commands, Cmd::LastMessages[2])->text(), QStringLiteral("/query ann"));
    EXPECT_EQ(app->tabs().currentTabName(), QStringLiteral("cid"));

    // Twelve lines ask first; Cancel sends none of them and keeps them in the box.
    QStringList twelve;
    const QString names[] = {QStringLiteral("ann"), QStringLiteral("bea"), QStringLiteral("cid")};
    // The names start one step on, so the twelve lines begin with "bea" and, as 12 % 3 is 0, end
    // with "ann". The last one therefore differs from the "/query cid" already newest in the
    // history, and a line sent despite Cancel would show.
    for (int n = 0; n < 12; ++n) {
        // The tabs are few: the same three again, the history shows the order.
        twelve.append(QStringLiteral("/query ") + names[(n + 1) % 3]);
    }
    QApplication::clipboard()->setText(twelve.join(QLatin1Char('\n')));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QString asked;
    // The question runs its own event loop inside the key press, so the answer has to be queued
    // beforehand.
    QTimer::singleShot(0, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(question, nullptr);
        asked = question->text();
        question->button(QMessageBox::Cancel)->click();
    });
    QTest::keyClick(box, Qt::Key_Return);
    // The question names the current tab, still "cid" after the three earlier queries.
    EXPECT_EQ(asked, QStringLiteral("Send 12 lines to cid?"));
    EXPECT_EQ(box->text(), twelve.join(QLatin1Char('\n')));
    EXPECT_EQ(item(MenuId::Commands, Cmd::LastMessages[0])->text(), QStringLiteral("/query cid"));

    // Send: all twelve go, in order.
    QTimer::singleShot(0, [&] {
        if (QWidget* question = QApplication::activeModalWidget()) {
            // Return presses the question's default button, which sends the lines.
            QTest::keyClick(question, Qt::Key_Return);
        }
    });
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    // The history is newest first and the pasted list oldest first, so item 0 is twelve[11], item
    // 1 is twelve[10] and so on. This needs HistorySize to be no more than 12.
    for (int i = 0; i < HistorySize; ++i) {
        EXPECT_EQ(item(MenuId::Commands, Cmd::LastMessages[static_cast<std::size_t>(i)])->text(),
                  twelve[11 - i])
            << i;
    }
    // The last line run was "/query ann", so its tab ends up current.
    EXPECT_EQ(app->tabs().currentTabName(), names[0]);
}

TEST_F(MainWindowTest, MenuItemsShowTheirShortcuts)
{
    // The tab commands are indexed from zero and the keys from one: SwitchToTab[0] is Alt+1.
    const struct {
        MenuId menu;
        int number;
        const char* keys;
    } cases[] = {
        {MenuId::Menu, Cmd::Preferences, "Ctrl+P"},
        {MenuId::Menu, Cmd::Connect, "Ctrl+Shift+C"},
        {MenuId::Menu, Cmd::Disconnect, "Ctrl+Shift+D"},
        {MenuId::Commands, Cmd::CloseCurrentTab, "Ctrl+W"},
        {MenuId::TabPopup, Cmd::CloseCurrentTab, "Ctrl+W"},
        {MenuId::Commands, Cmd::SwitchToTab[0], "Alt+1"},
        {MenuId::Commands, Cmd::SwitchToTab[2], "Alt+3"},
        {MenuId::Commands, Cmd::SwitchToTab[4], "Alt+5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QAction* action = item(c.menu, c.number);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.keys)));
    }
    // A command without a shortcut gives a null pointer, not an empty string.
    EXPECT_EQ(menuShortcut(Cmd::Quit), nullptr);
    EXPECT_EQ(menuShortcut(Cmd::ClearCurrentTab), nullptr);
}

/// Where the window keys leave the tabs, from a given current tab.
TEST_F(MainWindowTest, WindowKeysSwitchAndCloseTabsWithoutTyping)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    InputBox* box = window->inputBox();
    box->setFocus();
    const QStringList names = {QStringLiteral("System"), QStringLiteral("ann"),
                               QStringLiteral("bea"), QStringLiteral("cid")};
    // System exists from the start, so opening begins with the second name; the tabs then have the
    // same indexes as the list.
    for (const QString& name : names.mid(1)) {
        ASSERT_TRUE(app->tabs().openTab(name));
    }
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int current; ///< the current tab after the key
        int count;   ///< tabs after the key
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The cases share one set of tabs. The one that really closes a tab has to stay last, since
    // those before it count on four.
    const Case cases[] = {
        {"Alt+3", Qt::Key_3, Qt::AltModifier, 0, 2, 4},
        {"Alt+1", Qt::Key_1, Qt::AltModifier, 3, 0, 4},
        {"Alt+4", Qt::Key_4, Qt::AltModifier, 1, 3, 4},
        {"Alt+9 with four tabs", Qt::Key_9, Qt::AltModifier, 1, 1, 4},
        {"Alt+0 with four tabs", Qt::Key_0, Qt::AltModifier, 2, 2, 4},
        {"Ctrl+PageDown", Qt::Key_PageDown, ctrl, 1, 2, 4},
        {"Ctrl+PageDown from the last", Qt::Key_PageDown, ctrl, 3, 0, 4},
        {"Ctrl+PageUp", Qt::Key_PageUp, ctrl, 2, 1, 4},
        {"Ctrl+PageUp from the first", Qt::Key_PageUp, ctrl, 0, 3, 4},
        {"Ctrl+Tab", Qt::Key_Tab, ctrl, 2, 3, 4},
        {"Ctrl+Tab from the last", Qt::Key_Tab, ctrl, 3, 0, 4},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift, 2, 1, 4},
        {"Ctrl+Shift+Tab from the first", Qt::Key_Backtab, ctrlShift, 0, 3, 4},
        {"Ctrl+W in System", Qt::Key_W, ctrl, 0, 0, 4},
        {"Ctrl+W in a query", Qt::Key_W, ctrl, 2, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting the starting tab each time makes a case independent of where the one before it
        // ended.
        ASSERT_TRUE(app->tabs().selectTab(c.from));
        // A draft is put in first, so a key that also edited or cleared the box would be noticed.
        box->setText(QStringLiteral("draft"));
        QTest::keyClick(box, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(app->tabs().currentIndex(), c.current);
        EXPECT_EQ(app->tabs().count(), c.count);
        EXPECT_EQ(box->text(), QStringLiteral("draft")) << "a window key types nothing";
    }
    // Closing "bea" at index 2 moves "cid" down from 3 to 2, while the current tab becomes System
    // and not a neighbour.
    EXPECT_EQ(app->tabs().findTab(QStringLiteral("bea")), -1);
    EXPECT_EQ(app->tabs().tabNameAt(2), QStringLiteral("cid"));
}

TEST_F(MainWindowTest, CommandKeysRunTheirItemsOnlyWhenEnabled)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    InputBox* box = window->inputBox();
    box->setFocus();
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Connect asks for an attempt (the port is closed); a second Connect while it runs
    // would ask again, so its grayed item keeps the key from doing anything.
    QTest::keyClick(box, Qt::Key_C, ctrlShift);
    // The key alone must start the attempt; the state is read before any result from the closed
    // port has been handled.
    EXPECT_TRUE(app->connection().connecting);
    EXPECT_FALSE(item(MenuId::Menu, Cmd::Connect)->isEnabled());
    QTest::keyClick(box, Qt::Key_D, ctrlShift);
    EXPECT_FALSE(app->connection().connecting);
    EXPECT_TRUE(item(MenuId::Menu, Cmd::Connect)->isEnabled());
    // Neither shortcut may leave its letter in the box.
    EXPECT_EQ(box->text(), QString());

    // Ctrl+P opens Preferences; its sheet is closed again at once.
    QString opened;
    // The sheet is modal and blocks the key press, so the timer notes its class and closes it from
    // inside its loop. If no sheet appears, the name stays empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        if (QWidget* sheet = QApplication::activeModalWidget()) {
            opened = sheet->metaObject()->className();
            sheet->close();
        }
    });
    QTest::keyClick(box, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(opened, QStringLiteral("tavlo::PreferencesSheet"));
}

/// Lines typed in "System" and in a query tab, each recalled only in its own tab.
TEST_F(MainWindowTest, UpAndDownRecallTheLinesOfTheCurrentTab)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    InputBox* box = window->inputBox();
    box->setFocus();
    // The box must be empty after Return, which shows that the line was accepted; a refused one
    // would stay and run into the next.
    const auto type = [&](const QString& line) {
        QTest::keyClicks(box, line);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_EQ(box->text(), QString()) << line.toStdString();
    };
    type(QStringLiteral("/help join"));
    type(QStringLiteral("/help part"));
    // Typed while System is current, so this line belongs to System's history although it moves to
    // "bob".
    type(QStringLiteral("/query bob"));
    ASSERT_EQ(app->tabs().currentTabName(), QStringLiteral("bob"));
    type(QStringLiteral("/help me"));
    type(QStringLiteral("/help me")); // twice in a row: one step of Up
    type(QStringLiteral("/help ping"));

    struct Step {
        int key;
        const char* shown;
    };
    // A walk goes on from where the last one stopped, so the expected texts depend on the order of
    // the calls.
    const auto walk = [&](std::initializer_list<Step> steps) {
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(n++);
            QTest::keyClick(box, static_cast<Qt::Key>(step.key));
            EXPECT_EQ(box->text(), QString::fromUtf8(step.shown));
        }
    };
    // Unsent text is kept as a draft below the newest line: going Down past "/help ping" brings
    // "half" back, and a further Down stays there.
    QTest::keyClicks(box, QStringLiteral("half"));
    {
        SCOPED_TRACE("bob");
        walk({{Qt::Key_Up, "/help ping"},
              {Qt::Key_Up, "/help me"},
              {Qt::Key_Up, "/help me"}, // the oldest stays
              {Qt::Key_Down, "/help ping"},
              {Qt::Key_Down, "half"},
              {Qt::Key_Down, "half"}});
    }
    box->clear();
    // Changing the tab changes the history too: the first Up in System gives its own newest line,
    // not one from "bob".
    QTest::keyClick(box, Qt::Key_1, Qt::AltModifier);
    ASSERT_EQ(app->tabs().currentTabName(), QStringLiteral("System"));
    {
        SCOPED_TRACE("System");
        walk({{Qt::Key_Up, "/query bob"},
              {Qt::Key_Up, "/help part"},
              {Qt::Key_Up, "/help join"},
              {Qt::Key_Up, "/help join"},
              {Qt::Key_Down, "/help part"}});
    }
    // An edited line starts the walk again from the newest.
    QTest::keyClicks(box, QStringLiteral(" x"));
    // The edited text "/help part x" has become the draft, so Up shows the newest line and Down
    // returns to the edit.
    walk({{Qt::Key_Up, "/query bob"}, {Qt::Key_Down, "/help part x"}});
    // A recalled line is sent as any other and becomes the newest.
    box->clear();
    walk({{Qt::Key_Up, "/query bob"}, {Qt::Key_Up, "/help part"}});
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), QString());
    // Sending "/help part" again puts it on top, one step above "/query bob".
    walk({{Qt::Key_Up, "/help part"}, {Qt::Key_Up, "/query bob"}});
}

TEST_F(MainWindowTest, ScrollKeysMoveTheCurrentView)
{
    auto* view = dynamic_cast<ChatView*>(app->tabs().currentView());
    ASSERT_NE(view, nullptr);
    InputBox* box = window->inputBox();
    box->setFocus();
    for (int i = 0; i < 300; ++i) {
        app->tabs().addLineToTab(QStringLiteral("System"), QStringLiteral("line %1").arg(i));
    }
    QApplication::processEvents();
    // Positions are 0 at the top and negative further down, so scrolling up adds to the value and
    // the end is the lowest one.
    const qint64 end = view->model().scrollPosition();
    // More than 1000 below the top leaves room for the page steps without meeting an end.
    ASSERT_LT(end, -1000) << "the text is longer than the view";
    const int page = view->model().geometry().clientHeight;
    const int line = view->model().geometry().lineHeight;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Gets the position before the key: relative moves add to it, while the jumps and the
        // clamped steps ignore it and return a fixed end.
        std::function<qint64(qint64)> after; ///< the position after, from the one before
    };
    // Order matters, since each case starts where the one before it stopped. The first four cancel
    // out: a page up, three lines up, three lines down, a page down. Then Ctrl+Home and Ctrl+End
    // each reach an end, and the page key after it must not move beyond.
    const Case cases[] = {
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, [&](qint64 p) { return p + page; }},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, [&](qint64 p) { return p + 3 * line; }},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, [&](qint64 p) { return p - 3 * line; }},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, [&](qint64 p) { return p - page; }},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, [](qint64) { return qint64(0); }},
        {"PageUp at the top", Qt::Key_PageUp, Qt::NoModifier, [](qint64) { return qint64(0); }},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, [&](qint64) { return end; }},
        {"PageDown at the end", Qt::Key_PageDown, Qt::NoModifier, [&](qint64) { return end; }},
    };
    // From a position between the ends, so that neither end clamps the first steps.
    view->scroll(ScrollCommand::BarPageUp);
    // A second page up leaves two pages below the view, while the cases go at most one page and
    // three lines further up.
    view->scroll(ScrollCommand::BarPageUp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, because the expected value is worked out from the position just
        // before the key.
        const qint64 before = view->model().scrollPosition();
        QTest::keyClick(box, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(view->model().scrollPosition(), c.after(before));
    }
}

} // namespace
} // namespace tavlo
