// The users list's rows: grouped by the highest status of the server's PREFIX, then sorted
// by nick; joins, leaves, renames and mode changes each move one row into its place, and
// the rows the item model reports agree with a fresh sort after any mix of them.

#include "dialogs/users_list_model.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include <bit>
#include <random>

namespace tavlo {
namespace {

// Checks the users list model through its own rows() and through what the item model interface
// reports, which must agree. A member carries a status byte in which bit n is the n-th symbol of
// the server's list, so the lowest set bit is the highest status and decides the group. Tests load
// members with setMembers, apply joins, leaves, renames and level changes, and compare rows,
// counts and signals with what is expected. The parsing of a mode change's text has a table of its
// own, and a long random run compares the model with a freshly built one.
const QLocale English(QLocale::English, QLocale::UnitedStates);
// The position is the level: 0 for ~, the highest, to 4 for +, the lowest. AllModes has the mode
// letters in the same order, so @ and o are both level 2; the two must be changed together.
const QString AllSymbols = QStringLiteral("~&@%+");
const QString AllModes = QStringLiteral("qaohv");

// Asks rowCount and data as a view would, so a difference between the signalled rows and rows()
// shows up.
QStringList modelRows(const UsersListModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        out.append(model.data(model.index(r, 0)).toString());
    }
    return out;
}

/// "~@alice bob": each word a member, its leading symbols (of `symbols`) its levels.
std::vector<UserEntry> entries(const QString& words, const QString& symbols = AllSymbols)
{
    std::vector<UserEntry> out;
    for (QString word : words.split(u' ', Qt::SkipEmptyParts)) {
        std::uint8_t status = 0;
        // For "~@alice" this sets bits 0 and 2, a status of 5, and leaves "alice". It stops at the
        // first character that is no symbol.
        while (!word.isEmpty() && symbols.contains(word.front())) {
            // The cast keeps eight bits, so `symbols` may hold at most eight characters.
            status |= static_cast<std::uint8_t>(1u << symbols.indexOf(word.front()));
            word.remove(0, 1);
        }
        out.push_back({word, status});
    }
    return out;
}

QStringList split(const char* words)
{
    // Empty parts are skipped, so "" gives an empty list, which is what an empty model returns.
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

TEST(UsersListModel, RebuildGroupsByTheHighestLevelThenSortsByNick)
{
    struct Case {
        const char* name;
        const char* symbols;
        const char* members;
        const char* expected;
    };
    // Within a group case does not count (+A before +b), and punctuation goes ahead of letters, so
    // b_ob comes before bob.
    const Case cases[] = {
        {"every level of a five-level PREFIX, highest first", "~&@%+",
         "zed +eve %hal @op &adm ~own amy", "~own &adm @op %hal +eve amy zed"},
        {"voiced below operators (the reported fault)", "@+", "+eve @pal @newbie2 bob",
         "@newbie2 @pal +eve bob"},
        {"each group sorted the same way", "~&@%+", "+b +A @z @Y ~q ~P c D",
         "~P ~q @Y @z +A +b c D"},
        {"several levels: the highest decides the group and the symbol", "~&@%+",
         "@+both %+half +only ~@%owner", "~owner @both %half +only"},
        {"punctuation counts", "@+", "b_ob bob [x] alice", "[x] alice b_ob bob"},
        {"a nick equal to another but for case is shown once", "@+", "x X x", "x"},
        {"a server with only operators and owners", "~@", "~q @o plain", "~q @o plain"},
        {"empty", "@+", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsersListModel model(English);
        model.setStatusSymbols(QString::fromUtf8(c.symbols));
        // The model and entries() get the same symbols, so a bit means the same to both. With "~@"
        // an operator is bit 1, with "~&@%+" bit 2.
        model.setMembers(entries(QString::fromUtf8(c.members), QString::fromUtf8(c.symbols)));
        EXPECT_EQ(model.rows(), split(c.expected));
        EXPECT_EQ(modelRows(model), split(c.expected));
    }
}

TEST(UsersListModel, CountsMembersAtOrAboveALevel)
{
    struct Case {
        const char* members;
        int level;
        int expected;
    };
    // A smaller number is a higher level, so level 2 counts own, adm and op. Level 7 lies past the
    // last symbol and counts all five who have a status, but not amy and zed; -1 counts nobody.
    const Case cases[] = {
        {"~own &adm @op %hal +eve amy zed", 0, 1},
        {"~own &adm @op %hal +eve amy zed", 2, 3},
        {"~own &adm @op %hal +eve amy zed", 4, 5},
        {"~own &adm @op %hal +eve amy zed", 7, 5},
        {"~@%owner @op", 2, 2}, // the highest level counts once
        {"amy zed", 2, 0},
        {"@a @b @c", 2, 3},
        {"@a @b @c", 1, 0},
        {"", 2, 0},
        {"@a", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.members) + " / " + std::to_string(c.level));
        UsersListModel model(English);
        model.setStatusSymbols(AllSymbols);
        model.setMembers(entries(QString::fromUtf8(c.members)));
        EXPECT_EQ(model.membersAtOrAbove(c.level), c.expected);
    }
}

TEST(UsersListModel, JoinsGoInTheirPlaceAndLeavesAreTakenOut)
{
    UsersListModel model(English);
    // setStatusSymbols is not called here: the rows expected below rely on the model starting with
    // @ as level 0 and + as level 1.
    model.setMembers(entries(QStringLiteral("@pal +eve carol"), QStringLiteral("@+")));
    // No view update interval is set in this test, and the counts are read right after each call,
    // so the signals have to be sent before the call returns.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.addUser(QStringLiteral("newbie2"));
    model.addUser(QStringLiteral("amy"));
    EXPECT_EQ(model.rows(), split("@pal +eve amy carol newbie2"));
    ASSERT_EQ(inserted.count(), 2);
    // Argument 1 is the first new row at the time of the signal. newbie2 went in at 3 and moved to
    // 4 only when amy came in above it.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3); // newbie2 after carol
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 2); // amy before carol
    // Already there, in another case: no second row.
    model.addUser(QStringLiteral("AMY"));
    model.addUser(QStringLiteral("Pal"));
    EXPECT_EQ(inserted.count(), 2);

    model.removeUser(QStringLiteral("PAL"));
    ASSERT_EQ(removed.count(), 1);
    // pal was the only operator and so row 0. The nick was given as PAL: case does not matter when
    // a member is looked up.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    model.removeUser(QStringLiteral("nobody"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(modelRows(model), split("+eve amy carol newbie2"));
    // The nick comes without its symbol. Four rows are left, so 4 is the first row out of range
    // and gives an empty string, as -1 does.
    EXPECT_EQ(model.nickAt(0), QStringLiteral("eve"));
    EXPECT_EQ(model.nickAt(4), QString());
    EXPECT_EQ(model.nickAt(-1), QString());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Users"));
}

TEST(UsersListModel, AModeChangeOrARenameMovesOneRow)
{
    UsersListModel model(English);
    model.setStatusSymbols(AllSymbols);
    model.setMembers(entries(QStringLiteral("~own @op +eve amy bob zed")));
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* rows;
        int moves; ///< rowsMoved signals so far
    };
    // Each step starts from the rows the one before left, and `moves` is a running total, so a
    // step cannot be taken out or moved alone. zed has bits 2 and 4 after the second step; taking
    // 2 away leaves 4, which puts it among the voiced and not the plain nicks.
    const Step steps[] = {
        {"+o zed: to the operators", [&] { model.setUserLevel(QStringLiteral("zed"), 2, true); },
         "~own @op @zed +eve amy bob", 1},
        {"+v zed as well: still an operator, nothing moves",
         [&] { model.setUserLevel(QStringLiteral("zed"), 4, true); }, "~own @op @zed +eve amy bob",
         1},
        {"-o zed: down to the voiced", [&] { model.setUserLevel(QStringLiteral("zed"), 2, false); },
         "~own @op +eve +zed amy bob", 2},
        {"+h amy: the half-operators' group",
         [&] { model.setUserLevel(QStringLiteral("AMY"), 3, true); }, "~own @op %amy +eve +zed bob",
         3},
        {"-q own: no status left", [&] { model.setUserLevel(QStringLiteral("own"), 0, false); },
         "@op %amy +eve +zed bob own", 4},
        {"a rename sorts the nick anew",
         [&] { model.renameUser(QStringLiteral("bob"), QStringLiteral("zoe")); },
         "@op %amy +eve +zed own zoe", 5},
        {"a rename keeping its place",
         [&] { model.renameUser(QStringLiteral("op"), QStringLiteral("Op")); },
         "@Op %amy +eve +zed own zoe", 5},
        {"a rename onto a listed nick drops the old row",
         [&] { model.renameUser(QStringLiteral("own"), QStringLiteral("Zoe")); },
         "@Op %amy +eve +zed zoe", 5},
        {"a change for someone not listed does nothing",
         [&] { model.setUserLevel(QStringLiteral("ghost"), 2, true); }, "@Op %amy +eve +zed zoe",
         5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(model.rows(), split(step.rows));
        EXPECT_EQ(modelRows(model), split(step.rows));
        EXPECT_EQ(moved.count(), step.moves);
    }
    // A reset would cost a view its selection, so single changes must go out as row signals. The
    // +v for a zed who is an operator changes nothing shown and sends no dataChanged either.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1); // the rename in place; a moved row is laid out anew
}

TEST(UsersListModel, StatusChangesOfAModeChange)
{
    struct Case {
        const char* change;
        std::vector<StatusChange> expected;
    };
    // A sign holds until the next one, and each status mode takes the next nick in order: in
    // "+o-v+h a b c" a gains level 2, b loses 4 and c gains 3. The level is the letter's position
    // in AllModes. A colon makes the rest of the text one nick, spaces included.
    const Case cases[] = {
        {"+ov alice alice", {{"alice", 2, true}, {"alice", 4, true}}},
        {"+o-v+h a b c", {{"a", 2, true}, {"b", 4, false}, {"c", 3, true}}},
        {"-q :last one", {{"last one", 0, false}}},
        {"v bob", {{"bob", 4, false}}},            // no sign yet: taken away
        {"+b-o mask@x alice", {}},                 // stops at a mode that is no status
        {"+o-b alice mask", {{"alice", 2, true}}}, // and keeps what came before it
        {"+oo alice", {{"alice", 2, true}}},       // a status mode without a nick ends it
        {"+o  spaced", {{"spaced", 2, true}}},
        {"+m", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_EQ(statusChangesOf(QString::fromUtf8(c.change), AllModes), c.expected);
    }
    // Only the modes the server announced are status modes.
    EXPECT_EQ(statusChangesOf(u"+h a", u"ov"), std::vector<StatusChange>{});
}

TEST(UsersListModel, AnyMixOfChangesGivesTheRowsOfAFreshSort)
{
    // Many members (several chunks), random joins, leaves, renames and level changes; after
    // each batch the rows equal a model rebuilt from the same members.
    std::mt19937 random(7);
    UsersListModel model(English);
    model.setStatusSymbols(AllSymbols);
    // The expected members, kept by plain map operations next to the model. The key is case-folded
    // because the model takes nicks that differ only in case for one member.
    std::map<QString, UserEntry> members; // by case-folded nick
    std::vector<UserEntry> start;
    for (int i = 0; i < 1500; ++i) {
        // 1500 draws from 5000 numbers repeat some nicks; emplace refuses a repeat, and only
        // accepted entries go into `start`, so both sides begin alike. About one in four draws a
        // status from 0 to 31, any mix of the five levels.
        const UserEntry entry{QStringLiteral("m%1").arg(random() % 5000),
                              static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 32 : 0)};
        if (members.emplace(entry.nick.toCaseFolded(), entry).second) {
            start.push_back(entry);
        }
    }
    model.setMembers(start);
    for (int batch = 0; batch < 20; ++batch) {
        for (int step = 0; step < 200; ++step) {
            const QString nick = QStringLiteral("m%1").arg(random() % 5000);
            const QString key = nick.toCaseFolded();
            switch (random() % 4) {
            case 0:
                model.addUser(nick);
                // emplace leaves an entry that is already there as it is, status included, just as
                // a second join must.
                members.emplace(key, UserEntry{nick, 0});
                break;
            case 1:
                model.removeUser(nick);
                members.erase(key);
                break;
            case 2: {
                // The capital M lets a new nick meet a listed one that differs in case.
                const QString to = QStringLiteral("M%1").arg(random() % 5000);
                model.renameUser(nick, to);
                const auto found = members.find(key);
                if (found != members.end()) {
                    // The status is copied before erase() makes `found` invalid. The old entry
                    // must be gone before the lookup: if m12 becomes M12, both have the same key,
                    // and the member would otherwise be taken for someone else and lost. If
                    // another member has the new nick, that one stays and the renamed one is
                    // dropped.
                    UserEntry renamed{to, found->second.status};
                    members.erase(found);
                    if (!members.count(to.toCaseFolded())) {
                        members.emplace(to.toCaseFolded(), renamed);
                    }
                }
                break;
            }
            default: {
                const int level = static_cast<int>(random() % 5);
                const bool on = random() % 2;
                model.setUserLevel(nick, level, on);
                const auto found = members.find(key);
                // A level change for someone not listed must change neither side.
                if (found != members.end()) {
                    const auto bit = static_cast<std::uint8_t>(1u << level);
                    found->second.status =
                        on ? (found->second.status | bit) : (found->second.status & ~bit);
                }
                break;
            }
            }
        }
        std::vector<UserEntry> now;
        // The map yields the members by folded nick, whatever their status, so the fresh model has
        // to do the grouping itself.
        for (const auto& [key, entry] : members) {
            now.push_back(entry);
        }
        UsersListModel fresh(English);
        fresh.setStatusSymbols(AllSymbols);
        fresh.setMembers(now);
        SCOPED_TRACE(batch);
        // Stops at the first batch that differs, since the model and the map carry on into the
        // next one and later differences would only follow from it.
        ASSERT_EQ(modelRows(model), fresh.rows());
        // The heading's counts, read from the group bounds, against a count of the members.
        int withoutStatus = 0;
        for (const UserEntry& entry : now) {
            withoutStatus += entry.status == 0 ? 1 : 0;
        }
        EXPECT_EQ(model.membersWithoutStatus(), withoutStatus);
        for (int level = -1; level < MaxUserLevels; ++level) {
            int atOrAbove = 0;
            for (const UserEntry& entry : now) {
                // countr_zero gives the lowest set bit, the member's highest level: a status of
                // 20, bits 2 and 4, gives 2. For 0 it would give 8, the width of the byte, so
                // members without a status are ruled out first.
                atOrAbove += entry.status != 0 && std::countr_zero(entry.status) <= level ? 1 : 0;
            }
            EXPECT_EQ(model.membersAtOrAbove(level), atOrAbove) << "level " << level;
        }
        // A sample, every 97th row, is enough to compare the nicks behind rows already found
        // equal.
        for (int r = 0; r < fresh.rowCount(); r += 97) {
            EXPECT_EQ(model.nickAt(r), fresh.nickAt(r));
        }
    }
}

TEST(UsersListModel, LongRowsAreCut)
{
    UsersListModel model(English);
    model.setMembers({{QString(300, u'a'), 1}});
    model.addUser(QString(300, u'b'));
    // The limit holds for the whole row, symbol included, so the operator's row shows one
    // character less of its nick than the plain row below it.
    EXPECT_EQ(model.rows().at(0).size(), MaxUserRowLength);
    EXPECT_EQ(model.rows().at(1).size(), MaxUserRowLength);
    // The cut nick still names its row.
    model.removeUser(QString(300, u'b'));
    EXPECT_EQ(model.rowCount(), 1);
}

} // namespace
} // namespace tavlo
