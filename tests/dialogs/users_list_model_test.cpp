// The users list's rows: sorted at a rebuild with "@" and "+" first, joins on top, leaves
// taken out through the index, and the rows the item model reports.

#include "dialogs/users_list_model.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

namespace tavlo {
namespace {

const QLocale English(QLocale::English, QLocale::UnitedStates);

QStringList modelRows(const UsersListModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        out.append(model.data(model.index(r, 0)).toString());
    }
    return out;
}

TEST(UsersListModel, RebuildSortsWithThePrefixCounted)
{
    struct Case {
        const char* name;
        QStringList members;
        QStringList expected;
    };
    const Case cases[] = {
        {"operator before a plain member",
         {QStringLiteral("bob"), QStringLiteral("@alice")},
         {QStringLiteral("@alice"), QStringLiteral("bob")}},
        {"operators, then voiced, then the rest",
         {QStringLiteral("zed"), QStringLiteral("+carol"), QStringLiteral("amy"),
          QStringLiteral("@zoe"), QStringLiteral("@bob")},
         {QStringLiteral("@bob"), QStringLiteral("@zoe"), QStringLiteral("+carol"),
          QStringLiteral("amy"), QStringLiteral("zed")}},
        {"case counts, but after the letters",
         {QStringLiteral("Bob"), QStringLiteral("bob"), QStringLiteral("alice")},
         {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("Bob")}},
        {"equal entries keep their order",
         {QStringLiteral("x"), QStringLiteral("x")},
         {QStringLiteral("x"), QStringLiteral("x")}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsersListModel model(English);
        model.setMembers(c.members);
        EXPECT_EQ(model.rows(), c.expected);
        EXPECT_EQ(modelRows(model), c.expected);
    }
}

TEST(UsersListModel, JoinsGoOnTopAndLeavesAreTakenOut)
{
    UsersListModel model(English);
    model.setMembers({QStringLiteral("@alice"), QStringLiteral("+bob"), QStringLiteral("carol")});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.addUser(QStringLiteral("zed"));
    model.addUser(QStringLiteral("amy"));
    EXPECT_EQ(modelRows(model),
              (QStringList{QStringLiteral("amy"), QStringLiteral("zed"), QStringLiteral("@alice"),
                           QStringLiteral("+bob"), QStringLiteral("carol")}));
    // Already there, in another case or with a prefix: no second row.
    model.addUser(QStringLiteral("AMY"));
    model.addUser(QStringLiteral("alice"));
    EXPECT_EQ(inserted.count(), 2);

    // An operator leaving disappears at once; the row number reported is its row.
    model.removeUser(QStringLiteral("ALICE"));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    model.removeUser(QStringLiteral("bob"));
    EXPECT_EQ(removed.at(1).at(1).toInt(), 2);
    model.removeUser(QStringLiteral("amy"));
    EXPECT_EQ(removed.at(2).at(1).toInt(), 0);
    model.removeUser(QStringLiteral("nobody"));
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(modelRows(model), (QStringList{QStringLiteral("zed"), QStringLiteral("carol")}));
    EXPECT_EQ(model.nickAt(0), QStringLiteral("zed"));
    EXPECT_EQ(model.nickAt(2), QString());
    EXPECT_EQ(model.nickAt(-1), QString());
}

TEST(UsersListModel, NickOfARowLosesOnePrefix)
{
    UsersListModel model(English);
    model.setMembers({QStringLiteral("@alice"), QStringLiteral("+bob"), QStringLiteral("carol")});
    EXPECT_EQ(model.nickAt(0), QStringLiteral("alice"));
    EXPECT_EQ(model.nickAt(1), QStringLiteral("bob"));
    EXPECT_EQ(model.nickAt(2), QStringLiteral("carol"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Users"));
}

TEST(UsersListModel, ManyJoinsAndLeavesMatchAPlainList)
{
    // Growth past the index's room, removals in every position, and the row order the
    // model reports against a plain list doing the same.
    UsersListModel model(English);
    QStringList plain;
    for (int i = 0; i < 50; ++i) {
        plain.append(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    model.setMembers(plain);
    for (int i = 0; i < 300; ++i) {
        const QString nick = QStringLiteral("j%1").arg(i);
        model.addUser(nick);
        plain.prepend(nick);
        if (i % 3 == 0) {
            const QString gone = plain.at((i * 7) % plain.size());
            model.removeUser(gone);
            plain.removeOne(gone);
        }
    }
    ASSERT_EQ(modelRows(model), plain);
    for (int r = 0; r < plain.size(); r += 17) {
        EXPECT_EQ(model.nickAt(r), plain.at(r));
    }
}

TEST(UsersListModel, LongRowsAreCut)
{
    UsersListModel model(English);
    model.setMembers({QString(300, u'a')});
    model.addUser(QString(300, u'b'));
    EXPECT_EQ(model.rows().at(0).size(), MaxUserRowLength);
    EXPECT_EQ(model.rows().at(1).size(), MaxUserRowLength);
}

} // namespace
} // namespace tavlo
