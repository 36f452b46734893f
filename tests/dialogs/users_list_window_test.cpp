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

class UsersListWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = std::make_unique<UsersListWindow>([this] {
            ++reads;
            return members;
        });
        list->resize(150, 400);
        list->show();
        list->rebuildNow();
        reads = 0;
    }

    QAction* menuItem(int number) const
    {
        for (QAction* action : list->actionsMenu()->actions()) {
            if (!action->isSeparator() && action->text() == text(number)) {
                return action;
            }
        }
        return nullptr;
    }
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
    QPoint rowCentre(int row) const
    {
        QTreeView* view = list->view();
        view->doItemsLayout(); // the rows are laid out lazily
        return view->visualRect(list->model().index(row, 0)).center();
    }

    QStringList members{QStringLiteral("bob"), QStringLiteral("@alice"), QStringLiteral("carol")};
    int reads = 0;
    std::unique_ptr<UsersListWindow> list;
};

TEST_F(UsersListWindowTest, ShowsTheMembersSortedUnderUsers)
{
    // Sorted in the system's collation, which puts the operator first in any locale.
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@alice"), QStringLiteral("bob"),
                                                 QStringLiteral("carol")}));
    EXPECT_EQ(list->view()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Users"));
    EXPECT_EQ(list->view()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list->selectedUserNick(), QString());
}

TEST_F(UsersListWindowTest, ActionsActOnTheSelectedNickWithoutItsPrefix)
{
    QSignalSpy actions(list.get(), &UsersListWindow::userAction);
    // No row selected: nothing.
    list->runMenuCommand(Cmd::UserOp);
    EXPECT_EQ(actions.count(), 0);

    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("alice"));
    struct Case {
        int command;
    };
    for (const int command :
         {Cmd::UserOp, Cmd::UserDeOp, Cmd::UserVoice, Cmd::UserDeVoice, Cmd::UserKick, Cmd::UserBan,
          Cmd::UserKickBan, Cmd::UserInfo, Cmd::UserWhois, Cmd::UserQuery, Cmd::UserVersion}) {
        SCOPED_TRACE(command);
        actions.clear();
        list->runMenuCommand(command);
        ASSERT_EQ(actions.count(), 1);
        EXPECT_EQ(actions.at(0).at(0).toInt(), command);
        EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("alice"));
    }
    // Chosen from the menu itself, on another row.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    actions.clear();
    menuItem(Cmd::UserOp)->trigger();
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(1).toString(), QStringLiteral("bob"));
}

TEST_F(UsersListWindowTest, RightButtonAndHoldOpenTheMenuOnTheRow)
{
    QMenu* menu = list->actionsMenu();
    QTest::mousePress(list->view()->viewport(), Qt::RightButton, {}, rowCentre(2));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("carol"));
    menu->hide();

    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
    EXPECT_EQ(list->selectedUserNick(), QStringLiteral("alice"));
    menu->hide();
    QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(0));

    // A press let go early is a plain tap.
    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, rowCentre(1));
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
    list->runMenuCommand(Cmd::UsersListRefresh);
    EXPECT_EQ(refresh.count(), 0);
    list->setRefreshEnabled(true);
    menuItem(Cmd::UsersListRefresh)->trigger();
    EXPECT_EQ(refresh.count(), 1);
    menuItem(Cmd::UsersListClose)->trigger();
    EXPECT_EQ(close.count(), 1);
}

TEST_F(UsersListWindowTest, RebuildsOncePerEventLoopTurn)
{
    members.append(QStringLiteral("@dave"));
    for (int i = 0; i < 5; ++i) {
        list->scheduleRebuild();
    }
    // Joins and leaves while a rebuild is due change nothing now: the rebuild reads them.
    list->addUser(QStringLiteral("zed"));
    list->removeUser(QStringLiteral("bob"));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(list->model().rowCount(), 3);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !list->rebuildPending(); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(list->model().rows(), (QStringList{QStringLiteral("@alice"), QStringLiteral("@dave"),
                                                 QStringLiteral("bob"), QStringLiteral("carol")}));
    // Without a rebuild due, a join goes straight on top.
    list->addUser(QStringLiteral("zed"));
    EXPECT_EQ(list->model().rows().front(), QStringLiteral("zed"));
    EXPECT_EQ(reads, 1);
}

} // namespace
} // namespace tavlo
