// The users list model in batches, as the window uses it: the rows change at once, views
// hear of a flood once per turn and at most about once a frame, and persistent indexes (a
// view's selection) follow their members. Needs the event loop, so it runs as a gui test.

#include "dialogs/users_list_model.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace tavlo {
namespace {

const QLocale English(QLocale::English, QLocale::UnitedStates);

QStringList rows(const char* words)
{
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

QStringList modelRows(const UsersListModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        out.append(model.data(model.index(r, 0)).toString());
    }
    return out;
}

TEST(UsersListModel, BatchedViewsHearOfAFloodOnceAndTheirIndexesFollowTheMembers)
{
    UsersListModel model(English);
    model.setViewUpdateInterval(30);
    model.setMembers({{"op", 1}, {"amy", 0}, {"bob", 0}, {"carol", 0}, {"zed", 0}});
    QSignalSpy aboutToChange(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy rowSignals(&model, &QAbstractItemModel::rowsMoved);
    QPersistentModelIndex zed(model.index(4));
    QPersistentModelIndex bob(model.index(2));

    model.setUserLevel(QStringLiteral("zed"), 0, true);
    model.addUser(QStringLiteral("abe"));
    model.removeUser(QStringLiteral("bob"));
    model.renameUser(QStringLiteral("amy"), QStringLiteral("yve"));
    // The rows are as they are now; the views hear of it once, later.
    EXPECT_EQ(model.rows(), rows("@op @zed abe carol yve"));
    EXPECT_EQ(modelRows(model), rows("@op @zed abe carol yve"));
    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.viewUpdatePending());

    // At the end of the turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.viewUpdatePending(); }, 1000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rowSignals.count(), 0);
    EXPECT_EQ(zed.row(), 1);
    EXPECT_FALSE(bob.isValid()); // gone with its member

    // Changes right after wait about a frame; a rebuild tells the views at once.
    model.setUserLevel(QStringLiteral("carol"), 1, true);
    EXPECT_TRUE(model.viewUpdatePending());
    model.setMembers({{"x", 0}});
    EXPECT_FALSE(model.viewUpdatePending());
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace tavlo
