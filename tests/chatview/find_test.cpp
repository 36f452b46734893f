// Finding text in a tab's lines: the matches, the current one, the count, and the view
// scrolled to show it.

#include "chatview/chat_view_model.h"
#include "chatview/find_model.h"

#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace tavlo {
namespace {

using test::FakeMeasurer;

// One FindModel goes through several searches, each replacing the matches and current position of
// the one before. The moves depend on their order: right after a search the newest match is
// current, so next() wraps at once.
TEST(FindModel, FindsEveryMatchInALongScrollBackAndCounts)
{
    // Every seventh line says "Hello"; every line has "line".
    constexpr qsizetype Lines = 10000;
    std::vector<QString> lines;
    for (qsizetype i = 0; i < Lines; ++i) {
        lines.push_back(i % 7 == 0 ? QStringLiteral("pal (12:00): Hello from %1").arg(i)
                                   : QStringLiteral("pal (12:00): line %1").arg(i));
    }
    const auto plain = [&](qsizetype line, QString& out) { out = lines[size_t(line)]; };
    FindModel find;
    EXPECT_EQ(find.countText(), QString());

    find.search(Lines, plain, u"hello"_qs);
    const qsizetype hellos = (Lines + 6) / 7;
    ASSERT_EQ(qsizetype(find.matches().size()), hellos) << "case-insensitive by default";
    EXPECT_EQ(find.countText(), QStringLiteral("%1 of %1").arg(hellos)) << "the newest first";
    EXPECT_EQ(find.currentMatch()->line, 9996);
    EXPECT_EQ(find.currentMatch()->start, 13);
    EXPECT_EQ(find.currentMatch()->length, 5);

    find.next();
    EXPECT_EQ(find.countText(), QStringLiteral("1 of %1").arg(hellos)) << "wraps to the oldest";
    EXPECT_EQ(find.currentMatch()->line, 0);
    find.next();
    EXPECT_EQ(find.currentMatch()->line, 7);
    find.previous();
    find.previous();
    EXPECT_EQ(find.currentMatch()->line, 9996) << "and back round";

    const auto [first, last] = find.matchesIn(700);
    EXPECT_EQ(last - first, 1);
    EXPECT_EQ(find.matches()[size_t(first)].line, 700);
    const auto [none, noneEnd] = find.matchesIn(701);
    EXPECT_EQ(none, noneEnd);

    find.search(Lines, plain, u"hello"_qs, Qt::CaseSensitive);
    EXPECT_TRUE(find.matches().empty());
    EXPECT_EQ(find.countText(), u"No matches"_qs);
    EXPECT_EQ(find.currentMatch(), nullptr);
    find.next(); // nothing to move to
    EXPECT_EQ(find.current(), -1);

    find.search(Lines, plain, u"line 99"_qs);
    // 99, 990-999 and 9900-9999, less those that say Hello instead (994 and 14 of the last).
    EXPECT_EQ(find.matches().size(), 1u + (10u - 1u) + (100u - 14u));

    find.search(Lines, plain, QString());
    EXPECT_TRUE(find.matches().empty());
    EXPECT_EQ(find.countText(), QString());
}

TEST(FindModel, MatchesInOneLineDoNotOverlap)
{
    const QString text = u"aaaaa ab"_qs;
    FindModel find;
    // The scan resumes at the end of a match: 0 to 2, then 2 to 4, after which "a ab" holds no
    // further pair. Stepping by one character would also report offsets 1 and 3.
    find.search(
        1, [&](qsizetype, QString& out) { out = text; }, u"aa"_qs);
    EXPECT_EQ(find.matches(), (std::vector<FindMatch>{{0, 0, 2}, {0, 2, 2}}));
}

TEST(FindInView, SearchesTheStoredLinesAndScrollsToTheCurrentMatch)
{
    FakeMeasurer fake;
    ChatViewShared shared;
    ChatViewModel model;
    // The view is ten rows of 16 high. Each line added below fits one row at this width, so line n
    // starts at 16 * n in the content.
    model.resize(402, 160, fake);
    for (int i = 0; i < 300; ++i) {
        model.addLine(i == 20 ? u"<b>needle</b> &lt;here&gt;"_qs
                              : QStringLiteral("<font color=\"gray\">line %1</font>").arg(i),
                      fake, shared);
    }
    ASSERT_LT(model.scrollPosition(), -4000) << "at the end";
    model.search(u"<HERE>"_qs);
    ASSERT_EQ(model.find().matches().size(), 1u);
    // "needle " takes 7 characters once the tags are gone, and each decoded entity counts as one,
    // so "<here>" is 6 long.
    EXPECT_EQ(model.find().matches()[0], (FindMatch{20, 7, 6})) << "in the plain text";

    const std::optional<ScrollOutcome> moved = model.revealCurrentMatch();
    ASSERT_TRUE(moved.has_value());
    // The scroll position goes negative as the view moves down, so adding it to the content offset
    // of 320 gives the row's place in the view.
    const qint64 top = 20 * 16 + model.scrollPosition();
    EXPECT_GE(top, 0);
    EXPECT_LT(top + 16, 160) << "the match's line is in sight";
    EXPECT_FALSE(model.revealCurrentMatch().has_value()) << "in sight already: no move";

    // Lines arriving during a search are searched as they come.
    model.addLine(u"more &lt;here&gt; and <b>&lt;HeRe&gt;</b>"_qs, fake, shared);
    EXPECT_EQ(model.find().matches().size(), 3u);
    EXPECT_EQ(model.find().countText(), u"1 of 3"_qs) << "the current match stays";
    EXPECT_EQ(model.find().matches()[2], (FindMatch{300, 16, 6}));
    // A trim drops the old lines: the search runs again over what is kept.
    for (int i = 0; i < 199; ++i) {
        model.addLine(u"filler"_qs, fake, shared);
    }
    // 300 + 1 + 199 lines are all still kept at 500; the next one triggers the trim.
    ASSERT_EQ(model.lines().size(), 500);
    model.addLine(u"last &lt;here&gt;"_qs, fake, shared);
    ASSERT_EQ(model.lines().size(), 12);
    ASSERT_EQ(model.find().matches().size(), 1u);
    EXPECT_EQ(model.find().matches()[0], (FindMatch{11, 5, 6}));

    model.clear();
    EXPECT_TRUE(model.find().matches().empty());
}

} // namespace
} // namespace tavlo
