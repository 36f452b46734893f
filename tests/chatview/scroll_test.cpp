/*
 * Checks scrolling from the bottom up: plain arithmetic first, then the fling after a drag, then a
 * chat view model that joins both with line heights, painting and hit tests. A scroll position is
 * the offset of the text's top, so 0 is the top and scrolling down makes it negative. The fake
 * measurer gives 10 pixels a character, 4 a space and 16 a row, so expected numbers can be worked
 * out by hand. The auto-scroll switch and the drag live in a shared object handed to the view; the
 * switch must be set before lines are added, because adding scrolls.
 */
#include "chatview/chat_view_model.h"
#include "chatview/scroll_arithmetic.h"

#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace tavlo {
namespace {

using test::CollectingPainter;
using test::FakeMeasurer;

TEST(ScrollArithmetic, ClampKeepsTheTextInView)
{
    struct Case {
        qint64 requested, total;
        int client;
        qint64 position;
        bool reachedEnd;
    };
    // A text shorter than the view stays at 0. Otherwise the last row touches the view's bottom at
    // client - total, here 200 - 1000 = -800, and a request below that goes to -810. Equal heights
    // count as scrollable: -1 is below 200 - 200 = 0 and goes to -10.
    const Case cases[] = {
        {-50, 100, 200, 0, false},  // text shorter than the view
        {-500, 199, 200, 0, false}, // still shorter
        {30, 1000, 200, 0, false},  // above the top
        {0, 1000, 200, 0, false},   // at the top
        {-800, 1000, 200, -800, false},
        {-801, 1000, 200, -810, true}, // past the end: 10 pixels to spare
        {-810, 1000, 200, -810, true}, // the end position itself reports again
        {-5000, 1000, 200, -810, true},
        {-1, 200, 200, -10, true}, // exactly as tall as the view
        {-1, 0, 0, -10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " " << c.total << " " << c.client);
        const ScrollClamp clamp = clampScroll(c.requested, c.total, c.client);
        EXPECT_EQ(clamp.position, c.position);
        EXPECT_EQ(clamp.reachedEnd, c.reachedEnd);
    }
}

TEST(ScrollArithmetic, BarPageAndPosition)
{
    // The page is client * 100 / total without its fraction: 20000 / 600 gives 33. An empty text
    // cannot be divided by and gets the full range. The maximum is what the page leaves of 100, or
    // 0 once the page is larger.
    EXPECT_EQ(scrollBarPage(600, 200), 33);
    EXPECT_EQ(scrollBarPage(300, 200), 66);
    EXPECT_EQ(scrollBarPage(0, 200), ScrollBarRange);
    EXPECT_EQ(scrollBarPage(150, 200), 133);
    EXPECT_EQ(scrollBarMaximum(33), 67);
    EXPECT_EQ(scrollBarMaximum(133), 0);

    struct Case {
        qint64 position, total;
        int client, page, bar;
    };
    // The bar is (100 - page) * -position / (total - client), cut to a whole number. With total
    // equal to client the divisor would be 0, so the result is 0 outright.
    const Case cases[] = {
        {0, 600, 200, 33, 0},
        {-200, 600, 200, 33, 33},    // 67 * 200 / 400 = 33.5
        {-400, 600, 200, 33, 67},    // the end
        {-410, 600, 200, 33, 68},    // past the end by the margin
        {-50, 150, 200, 133, 0},     // fits the view
        {-10, 200, 200, 50, 0},      // exactly as tall as the view
        {-100000, 300, 200, 0, 100}, // never more than 100
        // Single precision: 99 * 1000028 is not exact in a float, so the quotient falls just
        // short of 99.
        {-1000028, 1000228, 200, 1, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.total << " " << c.page);
        EXPECT_EQ(scrollBarPosition(c.position, c.total, c.client, c.page), c.bar);
    }
}

TEST(ScrollArithmetic, CommandTable)
{
    const ScrollGeometry view{-100, 1000, 200, 16, 20};
    struct Case {
        ScrollCommand command;
        int thumb;
        qint64 target;
        bool keepBar;
        int bar; // -1: none
    };
    // Targets are not clamped yet: three rows of 16 turn -100 into -52 or -148, and a page of 200
    // gives +100, above the top. ToEnd aims at -820, which clampScroll() turns into the end at
    // -810. Thumb moves use thumb * (1000 - 200) / (100 - 20), so 50 gives -500.
    const Case cases[] = {
        {ScrollCommand::ThreeLinesUp, 0, -52, false, -1},
        {ScrollCommand::ThreeLinesDown, 0, -148, false, -1},
        {ScrollCommand::BarLineUp, 0, -52, false, -1},
        {ScrollCommand::BarLineDown, 0, -148, false, -1},
        {ScrollCommand::BarPageUp, 0, 100, false, -1},
        {ScrollCommand::BarPageDown, 0, -300, false, -1},
        {ScrollCommand::BarThumbPosition, 50, -500, true, 50},
        {ScrollCommand::BarThumbTrack, 7, -70, true, 7}, // 7 * 800 / 80
        {ScrollCommand::BarThumbTrack, 3, -30, true, 3},
        {ScrollCommand::ToEnd, 0, -820, false, -1},
        {ScrollCommand::ToTop, 0, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        const ScrollTarget target = scrollTarget(c.command, view, c.thumb);
        EXPECT_EQ(target.position, c.target);
        EXPECT_EQ(target.keepBar, c.keepBar);
        EXPECT_EQ(target.barPosition.value_or(-1), c.bar);
    }
    // Truncation toward zero, and no division when the page covers the whole bar.
    EXPECT_EQ(thumbScrollPosition(50, 1200, 200, 16), -595);
    // A page of 200 leaves a bar maximum of 0, so the thumb value 40 is ignored and text and bar
    // stay at the start.
    const ScrollGeometry fits{0, 100, 200, 16, 200};
    const ScrollTarget track = scrollTarget(ScrollCommand::BarThumbTrack, fits, 40);
    EXPECT_EQ(track.position, 0);
    EXPECT_EQ(track.barPosition.value_or(-1), 0);
}

TEST(ScrollArithmetic, NearTheEnd)
{
    struct Case {
        qint64 total;
        int client, lineHeight;
        qint64 position;
        bool near;
    };
    // What remains below the view is total + position - client, and it must be less than three
    // rows. With rows of 16 that is 48: position -753 leaves 1000 - 753 - 200 = 47 and is near,
    // -752 leaves 48 and is not.
    const Case cases[] = {
        {100, 200, 16, 0, true},     // all of it in view
        {247, 200, 16, 0, true},     // 47 below < 48
        {248, 200, 16, 0, false},    // 48 below: three full rows
        {1000, 200, 16, -790, true}, // at the end
        {1000, 200, 16, -752, false}, {1000, 200, 16, -753, true},
        {1000, 200, 16, -650, false}, // scrolled back ten rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.position);
        EXPECT_EQ(isNearEnd(c.total, c.client, c.lineHeight, c.position), c.near);
    }
}

// Drags by one step, releases, and returns the steps the fling then makes. It uses EXPECT because
// gtest's ASSERT works only in functions returning void.
std::vector<int> flingSteps(int lastDragStep)
{
    DragFling fling;
    EXPECT_FALSE(fling.move(100).has_value()) << "the first move only records the point";
    EXPECT_TRUE(fling.dragging());
    EXPECT_EQ(fling.move(100 + lastDragStep).value_or(0), lastDragStep);
    fling.release();
    EXPECT_FALSE(fling.dragging());
    std::vector<int> steps;
    // The bound of 40 keeps a fling that never stops from hanging the test; the check after the
    // loop then fails.
    for (int tick = 0; tick < 40; ++tick) {
        const std::optional<int> step = fling.tick();
        if (!step) {
            break;
        }
        steps.push_back(*step);
    }
    EXPECT_FALSE(fling.tick().has_value()) << "a stopped fling stays stopped";
    return steps;
}

TEST(DragFling, StepsShrinkByFiveSixths)
{
    // Each step is 5 / 6 of the one before, truncated toward zero: 25 gives 20.8 and so 20, then
    // 16, until 1 becomes 0. Truncation also makes an upward drag give the same numbers negated.
    EXPECT_EQ(flingSteps(30), (std::vector<int>{30, 25, 20, 16, 13, 10, 8, 6, 5, 4, 3, 2, 1}));
    // Here the tick limit ends the fling: the 15th step is 5, and the next would have been 4.
    EXPECT_EQ(flingSteps(100),
              (std::vector<int>{100, 83, 69, 57, 47, 39, 32, 26, 21, 17, 14, 11, 9, 7, 5}));
    EXPECT_EQ(flingSteps(-30),
              (std::vector<int>{-30, -25, -20, -16, -13, -10, -8, -6, -5, -4, -3, -2, -1}));
    EXPECT_EQ(flingSteps(0), std::vector<int>{});
}

TEST(DragFling, AMoveStopsTheFling)
{
    DragFling fling;
    fling.move(10);
    fling.move(40);
    fling.release();
    ASSERT_EQ(fling.tick().value_or(0), 30);
    // A new touch has to stop the text at once, so the first move wipes the velocity and the
    // remaining ticks, though it gives no step itself.
    EXPECT_FALSE(fling.move(-1).has_value()) << "a new drag starts with its first point";
    EXPECT_EQ(fling.velocity(), 0);
    EXPECT_EQ(fling.ticksLeft(), 0);
    EXPECT_EQ(fling.move(-5).value_or(0), -4) << "y = -1 is a real point";
    EXPECT_FALSE(fling.tick().has_value()) << "no fling while the stylus is down";
}

TEST(DragFling, CancelEndsTheDragWithoutAFling)
{
    DragFling fling;
    fling.move(10);
    fling.move(40);
    ASSERT_TRUE(fling.dragging());
    fling.cancel();
    EXPECT_FALSE(fling.dragging());
    EXPECT_EQ(fling.velocity(), 0);
    EXPECT_EQ(fling.ticksLeft(), 0);
    EXPECT_FALSE(fling.tick().has_value());
    EXPECT_FALSE(fling.move(70).has_value()) << "the next move starts a new drag";

    // A fling cut short by ticks keeps its last velocity; a cancel (a new press) drops it,
    // so a tap after the fling does not start it again.
    DragFling spent;
    // A step of 100 runs into the limit of 15 ticks with velocity left over. A step of 30 would
    // shrink to 0 and leave nothing for cancel() to drop.
    spent.move(0);
    spent.move(100);
    spent.release();
    while (spent.tick()) {
    }
    ASSERT_NE(spent.velocity(), 0);
    spent.cancel();
    spent.release();
    EXPECT_FALSE(spent.tick().has_value());
}

// A view of 200 x 200 pixels holding `count` one-row lines.
ChatViewModel viewWithLines(int count, FakeMeasurer& m, ChatViewShared& shared)
{
    ChatViewModel view;
    // The size comes first, since a line is wrapped to the view's width when added. With
    // auto-scroll on, the default, a text taller than the view leaves it at the end; callers that
    // want the top switch it off beforehand.
    view.resize(200, 200, m);
    for (int i = 0; i < count; ++i) {
        view.addLine(QStringLiteral("line %1").arg(i), m, shared);
    }
    return view;
}

TEST(ChatViewModel, ShortTextNeverScrolls)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(0, m, shared);
    for (int i = 0; i < 5; ++i) {
        const AddOutcome added = view.addLine(u"short"_qs, m, shared);
        EXPECT_TRUE(added.nearEnd);
        EXPECT_TRUE(added.scrolledToEnd);
        EXPECT_FALSE(added.scroll.reachedEnd);
        EXPECT_EQ(view.scrollPosition(), 0);
    }
    for (ScrollCommand command : {ScrollCommand::ThreeLinesDown, ScrollCommand::BarPageDown,
                                  ScrollCommand::ToEnd, ScrollCommand::ThreeLinesUp}) {
        const ScrollOutcome outcome = view.scroll(command);
        EXPECT_FALSE(outcome.reachedEnd);
        EXPECT_EQ(view.scrollPosition(), 0);
        EXPECT_EQ(outcome.barPosition.value_or(-1), 0);
    }
}

TEST(ChatViewModel, AutoScrollFollowsTheEnd)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(30, m, shared);
    for (int i = 0; i < 5; ++i) {
        const AddOutcome added = view.addLine(u"more"_qs, m, shared);
        EXPECT_TRUE(added.nearEnd);
        ASSERT_TRUE(added.scrolledToEnd);
        EXPECT_TRUE(added.scroll.reachedEnd) << "the main window hears of the end";
        EXPECT_EQ(view.scrollPosition(), 200 - view.totalHeight() - EndMargin);
        EXPECT_EQ(added.page, 200 * 100 / int(view.totalHeight()));
    }
}

TEST(ChatViewModel, ScrolledBackKeepsItsPlace)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(30, m, shared);
    // Thirty rows end at 200 - 480 - 10 = -290, so ten rows back is -130. That leaves 150 pixels
    // below the view, over the limit of 48.
    const qint64 back = view.scrollPosition() + 10 * 16;
    view.scrollTo(back, false);
    const AddOutcome added = view.addLine(u"more"_qs, m, shared);
    EXPECT_FALSE(added.nearEnd);
    EXPECT_FALSE(added.scrolledToEnd);
    EXPECT_EQ(view.scrollPosition(), back);
}

TEST(ChatViewModel, ALongWrappedLineAtTheEndStillScrolls)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(30, m, shared);
    ASSERT_EQ(view.scrollPosition(), 200 - view.totalHeight() - EndMargin);
    // Twenty 40-pixel words: four to a row of the 198-pixel area, five rows.
    const QString longLine = QStringLiteral("abcd ").repeated(20).trimmed();
    // Nearness has to be judged before the line is added. At -290 nothing is left below the view,
    // but with the 80 new pixels it would be 560 - 290 - 200 = 70, over the limit of 48, and the
    // view would stop following.
    const AddOutcome added = view.addLine(longLine, m, shared);
    EXPECT_EQ(view.lines().at(view.lines().size() - 1).height, 5 * 16);
    EXPECT_TRUE(added.nearEnd) << "the user was reading the end";
    ASSERT_TRUE(added.scrolledToEnd);
    EXPECT_EQ(view.scrollPosition(), 200 - view.totalHeight() - EndMargin);
    // And the next line still follows.
    EXPECT_TRUE(view.addLine(longLine, m, shared).scrolledToEnd);
}

TEST(ChatViewModel, ATrimMovesAStalePositionIntoTheText)
{
    FakeMeasurer m;
    ChatViewShared shared;
    shared.autoScroll = false;
    ChatViewModel view = viewWithLines(500, m, shared);
    view.scroll(ScrollCommand::ToEnd);
    ASSERT_LT(view.scrollPosition(), -7000);
    // The view stands at 200 - 8000 - 10 = -7810 when this line sets off a trim. That lies far
    // beyond the shortened text, so it is clamped to the new end, even with auto-scroll off.
    const AddOutcome added = view.addLine(u"new"_qs, m, shared);
    ASSERT_TRUE(added.trimmed);
    EXPECT_FALSE(added.scrolledToEnd);
    ASSERT_TRUE(added.repositioned);
    EXPECT_TRUE(added.scroll.reachedEnd);
    EXPECT_EQ(view.scrollPosition(), 200 - view.totalHeight() - EndMargin)
        << "the end of the dozen lines left, not the white beyond them";

    // Without a trim the position is left alone.
    const AddOutcome plain = view.addLine(u"more"_qs, m, shared);
    EXPECT_FALSE(plain.repositioned);
}

TEST(ChatViewModel, AutoScrollOffNeverMoves)
{
    FakeMeasurer m;
    ChatViewShared shared;
    shared.autoScroll = false;
    ChatViewModel view = viewWithLines(30, m, shared);
    EXPECT_EQ(view.scrollPosition(), 0);
    const AddOutcome added = view.addLine(u"more"_qs, m, shared);
    EXPECT_FALSE(added.scrolledToEnd);
    EXPECT_EQ(view.scrollPosition(), 0);
}

TEST(ChatViewModel, ResizeRemeasuresAndKeepsThePosition)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(0, m, shared);
    for (int i = 0; i < 20; ++i) {
        view.addLine(u"abcd abcd abcd"_qs, m, shared); // one row at 198 pixels
    }
    EXPECT_EQ(view.totalHeight(), 20 * 16);
    const qint64 position = view.scrollPosition();
    // The row height changes before the resize, which measures the lines again. In an area of 100
    // two words take 40 + 4 + 40 = 84 and a third does not fit, hence two rows of 18.
    m.row = 18;
    const int page = view.resize(102, 200, m); // area 100: two rows each
    EXPECT_EQ(view.totalHeight(), 20 * 36);
    EXPECT_EQ(view.lineHeight(), 18);
    EXPECT_EQ(page, 200 * 100 / (20 * 36));
    EXPECT_EQ(view.scrollPosition(), position);
}

TEST(ChatViewModel, DragAndFlingScrollTheView)
{
    FakeMeasurer m;
    ChatViewShared shared;
    shared.autoScroll = false;
    ChatViewModel view = viewWithLines(100, m, shared);
    view.scroll(ScrollCommand::ToEnd);
    const qint64 end = view.scrollPosition();
    // The first move only sets the starting point; the second moves the text from -1410 to -1380.
    // The drag state stays in shared.drag, so the release goes there and not to the view.
    EXPECT_FALSE(view.dragMove(shared.drag, 100).has_value());
    ASSERT_TRUE(view.dragMove(shared.drag, 130).has_value());
    EXPECT_EQ(view.scrollPosition(), end + 30);
    shared.drag.release();
    int ticks = 0;
    while (view.flingTick(shared.drag).has_value()) {
        ++ticks;
    }
    EXPECT_EQ(ticks, 13);
    // The fling starts by repeating the last drag step of 30. Its 13 steps add up to 143, ending
    // at -1237, so the top cuts none of them short.
    EXPECT_EQ(view.scrollPosition() - (end + 30),
              30 + 25 + 20 + 16 + 13 + 10 + 8 + 6 + 5 + 4 + 3 + 2 + 1);

    // Dragging the text down past the top stops at the top.
    view.dragMove(shared.drag, 0);
    const std::optional<ScrollOutcome> step = view.dragMove(shared.drag, 100000);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(view.scrollPosition(), 0);
    EXPECT_EQ(step->barPosition.value_or(-1), 0);
}

TEST(ChatViewModel, ClearReturnsToTheTop)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view = viewWithLines(40, m, shared);
    ASSERT_LT(view.scrollPosition(), 0);
    view.clear();
    EXPECT_EQ(view.scrollPosition(), 0);
    EXPECT_EQ(view.totalHeight(), 0);
    EXPECT_TRUE(view.lines().empty());
}

TEST(ChatViewModel, PaintLaysOutOnlyTheVisibleLines)
{
    FakeMeasurer m;
    ChatViewShared shared;
    shared.autoScroll = false;
    ChatViewModel view = viewWithLines(100, m, shared);
    view.scrollTo(-16 * 40 - 8, false); // line 40 half above the top
    CollectingPainter painter;
    view.paint(m, painter);
    ASSERT_FALSE(painter.words.empty());
    EXPECT_EQ(painter.words.front().text, u"line");
    EXPECT_EQ(painter.words.front().rowBox.top, 1 - 8);
    EXPECT_EQ(painter.words[1].text, u"40");
    // Lines 40 to 53 are laid out: the pass stops once a line's top lies below the bottom.
    EXPECT_EQ(painter.words.back().text, u"53");
    EXPECT_EQ(painter.words.size(), 2u * 14);
}

TEST(ChatViewModel, HitTestFindsTheWordUnderThePoint)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view;
    view.resize(200, 200, m);
    view.addLine(u"<font color=\"blue\">&lt;nick&gt; </font>hello world"_qs, m, shared);
    view.addLine(u"second"_qs, m, shared);
    // Row one: "<nick>" 1..61, space, "hello" 65..115, space, "world" 119..169; row two at
    // y 17..33.
    struct Case {
        int x, y;
        const char16_t* word;
    };
    // Boxes include their left and top edges but not their right and bottom ones: x 60 hits
    // "<nick>" and 61 does not, and y 17 already belongs to the second row.
    const Case cases[] = {
        {1, 1, u"<nick>"},  {60, 16, u"<nick>"}, {61, 5, u""},  {63, 5, u""}, {65, 5, u"hello"},
        {168, 5, u"world"}, {169, 5, u""},       {190, 5, u""}, {0, 5, u""},  {10, 17, u"second"},
        {10, 33, u""},      {10, 150, u""},      {10, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        CollectingPainter screen;
        EXPECT_EQ(view.hitTest(c.x, c.y, m, screen), QString::fromUtf16(c.word));
        EXPECT_EQ(screen.words.size(), 4u) << "the hit test is a real repaint";
        EXPECT_FALSE(view.recording());
    }
    // A word gets one space behind it, while an empty one stays empty, so a click off the words
    // copies no stray space.
    EXPECT_EQ(clickToCopyText(u"<nick>"_qs), u"<nick> ");
    EXPECT_EQ(clickToCopyText(QString()), QString());
}

TEST(ChatViewModel, RecordsOnlyWhileRecording)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view;
    view.resize(200, 200, m);
    view.addLine(u"word"_qs, m, shared);
    CollectingPainter painter;
    view.paint(m, painter);
    EXPECT_TRUE(view.regions().empty());
    view.beginRecording();
    view.paint(m, painter);
    // The regions stay readable after recording ends, and wordAt() is asked only then: x 40 and y
    // 16 are the last pixels inside the box.
    view.endRecording();
    ASSERT_EQ(view.regions().size(), 1u);
    EXPECT_EQ(view.regions()[0].box, (PixelBox{1, 1, 41, 17}));
    EXPECT_EQ(view.wordAt(40, 16), u"word");
}

} // namespace
} // namespace tavlo
