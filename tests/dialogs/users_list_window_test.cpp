// The users list widget on the offscreen platform: its rows, the actions menu by the right
// button and by press-and-hold, what a chosen action hands on, and rebuilds at most once per
// event-loop turn.

#include "dialogs/users_list_window.h"
#include "input/command_ids.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace tavlo {
namespace {

// Drives a real list widget with mouse events, menu commands and direct edits, then checks its
// rows, signals, heading, width and painted text. A rebuild calls the lambda given to the
// constructor, which copies `members` and counts the call in `reads`; a test changes what the next
// rebuild sees by editing `members`. Calls such as addUser change only the widget's own rows, so a
// later rebuildNow drops them unless `members` has them too. Row numbers refer to the sorted rows:
// after SetUp 0 is "@alice", 1 is "bob" and 2 is "carol".
class UsersListWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures `this` and copies `members` when it is called, so edits made after
        // SetUp reach the next rebuild.
        list = std::make_unique<UsersListWindow>([this] {
            ++reads;
            UsersSnapshot snapshot;
            snapshot.members = members;
            return snapshot;
        });
        list->resize(150, 400);
        list->show();
        // Fills the rows now instead of in a later event-loop turn. The count is zeroed only
        // afterwards, so `reads` holds just the snapshots a test causes itself.
        list->rebuildNow();
        reads = 0;
    }

    // Looks an item up by its visible wording. The callers use the result unchecked, so text() has
    // to give exactly the label the menu shows; null means no item bears it.
    QAction* menuItem(int number) const
    {
        for (QAction* action : list->actionsMenu()->actions()) {
            if (!action->isSeparator() && action->text() == text(number)) {
                return action;
            }
        }
        return nullptr;
    }
    // Knows only the commands that the tests pick through menuItem(). Looking up a further command
    // needs its label here, since an unlisted one gives a null string.
    static QString text(int number)
    {
        switch (number) {
        case Cmd::UserOp:
            return QStringLiteral("Op");
        case Cmd::UsersListRefresh:
            return QStringLiteral("Refresh");
        case Cmd::UsersListClose:
            return QStringLiteral("Close");
        default:
            return {};
        }
    }
    // The point is in viewport coordinates, as visualRect gives them, so the mouse events must go
    // to view()->viewport() and not to the view itself.
    QPoint rowCentre(int row) const
    {
        QTreeView* view = list->view();
        view->doItemsLayout(); // the rows are laid out lazily
        return view->visualRect(list->model().index(row, 0)).center();
    }

    // The number is a set of status bits: 1 shows as "@" and, later in these tests, 2 as "+". The
    // entries are out of order, so a list that did not sort would start with bob.
    std::vector<UserEntry> members{
        {QStringLiteral("bob"), 0}, {QStringLiteral("alice"), 1}, {QStringLiteral("carol"), 0}};
    int reads = 0;
    // Declared last and so destroyed first, while the `members` and `reads` that its lambda uses
    // still exist.
    std::unique_ptr<UsersListWindow> list;
};

TEST_F(UsersListWindowTest, ShowsTheMembersSortedUnderUsers)
{
    // Sorted in the system's collation, which puts the operator first in any locale.
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@alice"), QStringLiteral("bob"),
                                                 QStringLiteral("carol")}));
    EXPECT_EQ(list->view()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Users"));
    // With no focus policy, a click on a row leaves the keyboard focus where it was.
    EXPECT_EQ(list->view()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list->selectedUserNick(), QString());
}

TEST_F(UsersListWindowTest, ActionsActOnTheSelectedNickWithoutItsPrefix)
{
    // The spy keeps the arguments of each emission: 0 is the command and 1 the nick.
    QSignalSpy actions(list.get(), &UsersListWindow::userAction);
    // No row selected: nothing.
    list->runMenuCommand(Cmd::UserOp);
    EXPECT_EQ(actions.count(), 0);

    // Row 0 reads "@alice"; the nick handed on must be "alice", because the prefix is only part of
    // the display.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("alice"));
    struct Case {
        int command;
    };
    for (const int command :
         {Cmd::UserOp, Cmd::UserDeOp, Cmd::UserVoice, Cmd::UserDeVoice, Cmd::UserKick, Cmd::UserBan,
          Cmd::UserKickBan, Cmd::UserInfo, Cmd::UserWhois, Cmd::UserQuery, Cmd::UserVersion}) {
        SCOPED_TRACE(command);
        // Cleared on each round, so a count of 1 belongs to this command alone.
        actions.clear();
        list->runMenuCommand(command);
        // ASSERT, because at(0) on an empty spy would abort the whole program instead of failing
        // this test.
        ASSERT_EQ(actions.count(), 1);
        EXPECT_EQ(actions.at(0).at(0).toInt(), command);
        EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("alice"));
    }
    // Chosen from the menu itself, on another row.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    actions.clear();
    // Goes through the QAction, which shows that the item is wired to the same path as
    // runMenuCommand and takes the row selected at that moment.
    menuItem(Cmd::UserOp)->trigger();
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("bob"));
}

TEST_F(UsersListWindowTest, RightButtonAndHoldOpenTheMenuOnTheRow)
{
    QMenu* menu = list->actionsMenu();
    // The menu opens on the press, without a release. The press also has to return while the menu
    // is open, so a menu run modally would hang here.
    QTest::mousePress(list->view()->viewport(), Qt::RightButton, {}, rowCentre(2));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("carol"));
    // Hidden again, so that the next isVisible() can only be true because of the next press.
    menu->hide();

    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_FALSE(menu->isVisible());
    // The hold needs a running event loop. qWaitFor runs it and returns as soon as the menu shows,
    // 3000 ms being only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("alice"));
    menu->hide();
    // Ends the held press, so the following one starts from a released button.
    QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));

    // A press let go early is a plain tap.
    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    // Pending between press and release; the release has to cancel it, or the menu would open
    // later over a finished tap.
    EXPECT_TRUE(list->holdPending());
    QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_FALSE(list->holdPending());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(UsersListWindowTest, RefreshAndClose)
{
    QSignalSpy refresh(list.get(), &UsersListWindow::refreshRequested);
    QSignalSpy close(list.get(), &UsersListWindow::closeRequested);
    list->setRefreshEnabled(false); // the "System" tab
    EXPECT_FALSE(menuItem(Cmd::UsersListRefresh)->isEnabled());
    // Disabling must also stop the direct command path, not only grey the item out, since
    // runMenuCommand does not pass through the QAction.
    list->runMenuCommand(Cmd::UsersListRefresh);
    EXPECT_EQ(refresh.count(), 0);
    list->setRefreshEnabled(true);
    // The signal is emitted inside trigger(), so the count can be read on the next line without
    // running the event loop.
    menuItem(Cmd::UsersListRefresh)->trigger();
    EXPECT_EQ(refresh.count(), 1);
    menuItem(Cmd::UsersListClose)->trigger();
    EXPECT_EQ(close.count(), 1);
}

TEST_F(UsersListWindowTest, RebuildsOncePerEventLoopTurn)
{
    members.push_back({QStringLiteral("dave"), 1});
    for (int i = 0; i < 5; ++i) {
        // Five requests in one turn have to fold into a single rebuild; `reads` shows below
        // whether they did.
        list->scheduleRebuild();
    }
    // Changes while a rebuild is due wait for it: the members it reads are as of the last
    // event handled, so they hold these changes already, and none is applied twice. Bob's
    // nick goes to alice right after bob left it: applied again on top, "bob -> bert" would
    // rename her.
    list->addUser(QStringLiteral("zed"));
    list->renameUser(QStringLiteral("bob"), QStringLiteral("bert"));
    list->renameUser(QStringLiteral("alice"), QStringLiteral("bob"));
    list->changeModes(QStringLiteral("+v carol"));
    list->renameUser(QStringLiteral("dave"), QStringLiteral("Dave2"));
    // What a session would hold once all the changes above had happened: carol's 2 is the voice,
    // and dave keeps his 1 under the new nick.
    members = {{QStringLiteral("bert"), 0},
               {QStringLiteral("bob"), 1},
               {QStringLiteral("carol"), 2},
               {QStringLiteral("Dave2"), 1},
               {QStringLiteral("zed"), 0}};
    // No event has been handled since the requests, so the snapshot must not have been asked for
    // yet.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(list->model().rowCount(), 3) << "nothing applied before the rebuild";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !list->rebuildPending(); }, 2000));
    // One more round of events gives a second queued rebuild the chance to run; it would raise
    // `reads` to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 1);
    // Operators come first, then the voiced, then the rest. Had the renames been applied on top of
    // the new members, the operator "bob" would read "bert".
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@Dave2"), QStringLiteral("@bob"),
                                                 QStringLiteral("+carol"), QStringLiteral("bert"),
                                                 QStringLiteral("zed")}));
    // Without a rebuild due, a join goes straight to its place, and a mode change moves
    // its row at once.
    list->addUser(QStringLiteral("bea"));
    // Zed moves from the last row to the end of the operators, while bea has been placed before
    // bert.
    list->changeModes(QStringLiteral("+o zed"));
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@Dave2"), QStringLiteral("@bob"),
                                                 QStringLiteral("@zed"), QStringLiteral("+carol"),
                                                 QStringLiteral("bea"), QStringLiteral("bert")}));
    // Still 1: both changes were made on the rows themselves, without another snapshot.
    EXPECT_EQ(reads, 1);
}

TEST_F(UsersListWindowTest, TheSelectionFollowsAMovedRow)
{
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    ASSERT_EQ(list->selectedUserNick(), QStringLiteral("carol"));
    // Carol moves from row 2 to row 1. A selection kept by row number would now be on bob.
    list->changeModes(QStringLiteral("+o carol"));
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@alice"), QStringLiteral("@carol"),
                                                 QStringLiteral("bob")}));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("carol"));
    // The new nick moves her on to row 0, and the selection has to report the new spelling.
    list->renameUser(QStringLiteral("carol"), QStringLiteral("aaron"));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("aaron"));
    EXPECT_EQ(list->model().rows().front(), QStringLiteral("@aaron"));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST(UsersHeading, CountsMembersAndOperators)
{
    struct Case {
        int users;
        int ops;
        const char* expected;
    };
    // With no users the heading is the bare column title. Otherwise the two counts take their
    // singular separately and only for 1, so 0 gives "0 ops"; large numbers are not grouped.
    const Case cases[] = {
        {0, 0, "Users"},         {1, 0, "1 user, 0 ops"},    {1, 1, "1 user, 1 op"},
        {2, 1, "2 users, 1 op"}, {12, 2, "12 users, 2 ops"}, {100000, 40, "100000 users, 40 ops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(usersHeading(c.users, c.ops), QString::fromUtf8(c.expected));
    }
}

TEST_F(UsersListWindowTest, TheHeadingCountsEveryChangeByTheEndOfTheTurn)
{
    // "qaohv": owners and admins count as operators, half-operators and voices do not.
    UsersListWindow levels([] {
        UsersSnapshot snapshot;
        snapshot.statusModes = QStringLiteral("qaohv");
        snapshot.statusSymbols = QStringLiteral("~&@%+");
        // The bits follow statusModes from the left: q is 1, a 2, o 4, h 8 and v 16. So own and
        // adm are the two operators among five users.
        snapshot.members = {{QStringLiteral("own"), 1},
                            {QStringLiteral("adm"), 2},
                            {QStringLiteral("hal"), 8},
                            {QStringLiteral("eve"), 16},
                            {QStringLiteral("amy"), 0}};
        return snapshot;
    });
    levels.rebuildNow();
    EXPECT_EQ(levels.heading(), QStringLiteral("5 users, 2 ops"));

    EXPECT_EQ(list->heading(), QStringLiteral("3 users, 1 op"));
    struct Step {
        std::function<void()> change;
        const char* heading;
    };
    // The steps build on each other. Alice starts as the only operator; bob and carol make three,
    // taking hers away leaves two, the rename keeps bob's status, and his leaving leaves carol
    // alone.
    const Step steps[] = {
        {[&] { list->addUser(QStringLiteral("dave")); }, "4 users, 1 op"},
        {[&] { list->changeModes(QStringLiteral("+oo bob carol")); }, "4 users, 3 ops"},
        {[&] { list->changeModes(QStringLiteral("-o alice")); }, "4 users, 2 ops"},
        {[&] { list->renameUser(QStringLiteral("bob"), QStringLiteral("rob")); }, "4 users, 2 ops"},
        {[&] { list->removeUser(QStringLiteral("rob")); }, "3 users, 1 op"},
        {[&] { list->changeModes(QStringLiteral("+v alice")); }, "3 users, 1 op"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.heading);
        step.change();
        // The heading follows with the deferred view update, so it is read only once none is
        // pending.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->model().viewUpdatePending(); }, 2000));
        EXPECT_EQ(list->heading(), QString::fromUtf8(step.heading));
    }
    members.clear();
    list->rebuildNow();
    EXPECT_EQ(list->heading(), QStringLiteral("Users"));
}

TEST_F(UsersListWindowTest, PreferredWidthFollowsTheWidestRow)
{
    const int start = list->preferredWidth();
    // The view's own font, so the test measures text as the widget draws it.
    const QFontMetrics metrics = list->view()->fontMetrics();
    // Room for the widest row now, "@alice", and for the heading.
    EXPECT_GE(start, metrics.horizontalAdvance(QStringLiteral("@alice")));
    QSignalSpy changed(list.get(), &UsersListWindow::preferredWidthChanged);
    const QString longNick = QStringLiteral("averyveryverylongnickname");
    list->addUser(longNick);
    // At least one signal: how many times the width is announced on the way is left open.
    EXPECT_GE(changed.count(), 1);
    const int widened = list->preferredWidth();
    // The frame takes its width on both sides, so the nick's advance alone would be too little.
    EXPECT_GE(widened, metrics.horizontalAdvance(longNick) + list->view()->frameWidth() * 2);
    EXPECT_GT(widened, start);
    // A short join changes nothing; a rebuild without the long nick narrows it again.
    const int spied = changed.count();
    list->addUser(QStringLiteral("al"));
    EXPECT_EQ(list->preferredWidth(), widened);
    EXPECT_EQ(changed.count(), spied);
    // `members` never held the long nick, so this rebuild drops it together with "al" and the
    // width returns to the exact start value.
    list->rebuildNow();
    EXPECT_EQ(list->preferredWidth(), start);

    // A big channel: only the longest nicks are measured, and the widest is among them.
    members.clear();
    // These nicks have at most five characters, "n4999" for example. The twenty W's that follow
    // are the longest by characters as well as the widest in pixels, so measuring only the longest
    // still finds them.
    for (int i = 0; i < 5000; ++i) {
        members.push_back({QStringLiteral("n%1").arg(i), 0});
    }
    members.push_back({QStringLiteral("WWWWWWWWWWWWWWWWWWWW"), 0});
    list->rebuildNow();
    EXPECT_GE(list->preferredWidth(),
              metrics.horizontalAdvance(QStringLiteral("WWWWWWWWWWWWWWWWWWWW")));
}

/// How bright the text of `row` is drawn: the darkest pixel's lightness inside its rectangle.
int textLightness(UsersListWindow& list, int row)
{
    QTreeView* view = list.view();
    // Row rectangles are valid only after the layout, as in rowCentre().
    view->doItemsLayout();
    const QRect rect = view->visualRect(list.model().index(row, 0));
    const QImage shot = view->viewport()->grab().toImage();
    // Starts at the lightest value, so any drawn pixel lowers it. The darkest one is taken because
    // smoothed glyph edges are lighter than the strokes.
    int darkest = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // A row's rectangle can reach past the viewport, and pixelColor must not be asked for a
        // column outside the image.
        for (int x = rect.left(); x <= rect.right() && x < shot.width(); ++x) {
            darkest = std::min(darkest, shot.pixelColor(x, y).lightness());
        }
    }
    return darkest;
}

TEST_F(UsersListWindowTest, AwayMembersAreDrawnDimmedAndBrightAgainWhenBack)
{
    // Rows: @alice, bob, carol.
    const int bobBefore = textLightness(*list, 1);
    // Carol is the control: her row must look the same after bob's is dimmed.
    const int carol = textLightness(*list, 2);
    EXPECT_LT(bobBefore, 128); // text drawn dark on the light base
    // The nick is matched without regard to letter case; the row itself reads "bob".
    list->setUserAway(QStringLiteral("BOB"), true);
    EXPECT_TRUE(list->model().index(1, 0).data(UsersListModel::AwayRole).toBool());
    EXPECT_FALSE(list->model().index(2, 0).data(UsersListModel::AwayRole).toBool());
    // The margin of 40 demands a visible difference, not just a change by a shade or two.
    EXPECT_GT(textLightness(*list, 1), bobBefore + 40);
    EXPECT_EQ(textLightness(*list, 2), carol);
    // Remembered across a rebuild, and for a nick not listed yet.
    list->setUserAway(QStringLiteral("dave"), true);
    members.push_back({QStringLiteral("dave"), 0});
    // The snapshot's entries give no away state here, so the marks on bob and dave can only come
    // from what the widget remembered. Dave sorts last, to row 3.
    list->rebuildNow();
    EXPECT_TRUE(list->model().index(3, 0).data(UsersListModel::AwayRole).toBool());
    EXPECT_TRUE(list->model().index(1, 0).data(UsersListModel::AwayRole).toBool());
    list->setUserAway(QStringLiteral("bob"), false);
    EXPECT_FALSE(list->model().index(1, 0).data(UsersListModel::AwayRole).toBool());
    // Equal and not merely darker: coming back has to restore the very same drawing.
    EXPECT_EQ(textLightness(*list, 1), bobBefore);
}

TEST_F(UsersListWindowTest, TheHoldMenuNamesTheSelectedMembersAccount)
{
    QMenu* menu = list->actionsMenu();
    // Set for "Bob" and found for the row "bob". The "&" must be doubled in the item's text, as a
    // single one would mark a shortcut letter in a Qt menu.
    list->setUserAccount(QStringLiteral("Bob"), QStringLiteral("bob&co"));
    struct Case {
        int row;
        bool shown;
        const char* text;
    };
    // Rows: @alice, bob, carol; the first item tells and does nothing.
    const Case cases[] = {
        {1, true, "Account: bob&&co"}, {2, false, ""}, {1, true, "Account: bob&&co"}};
    // Bob is opened again after carol, which shows that the item comes back after it was hidden
    // for a member without an account.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QTest::mousePress(list->view()->viewport(), Qt::RightButton, {}, rowCentre(c.row));
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(list->accountItem()->isVisible(), c.shown);
        EXPECT_FALSE(list->accountItem()->isEnabled());
        // While the item is hidden its text does not matter, so it is compared only when shown.
        if (c.shown) {
            EXPECT_EQ(list->accountItem()->text(), QString::fromUtf8(c.text));
            EXPECT_EQ(menu->actions().front(), list->accountItem());
        }
        menu->hide();
    }
    // An empty account takes the entry away, and the next opening of the menu shows it without a
    // rebuild.
    list->setUserAccount(QStringLiteral("bob"), QString()); // logged out
    QTest::mousePress(list->view()->viewport(), Qt::RightButton, {}, rowCentre(1));
    EXPECT_FALSE(list->accountItem()->isVisible());
    menu->hide();
}

} // namespace
} // namespace tavlo
