// The chat view widget on the offscreen platform: real widgets, real fonts, QTest mouse
// input, the fling timer running for real.

#include "chatview/chat_view.h"
#include "chatview/nick_colours.h"
#include "chatview/qt_text_measurer.h"
#include "settings/settings.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <set>
#include <vector>

namespace tavlo {
namespace {

// Runs the chat view in a shown window and checks scrolling, flinging, layout and painting from
// outside: through the model's scroll position, the scroll bar, the paint counter, signals and
// grabbed pixels. The views of one test share a ChatViewShared, which holds the drag state and the
// switches, so ending a drag or changing a switch acts across them. The scroll position is 0 at
// the top and falls below zero towards the end; moving back to earlier text makes it larger.
// Adding lines only requests a paint and posts its report, while scroll commands and drag steps
// paint at once, so tests let the event loop run for the former alone.
constexpr QSize WindowSize(480, 800);

// Every distinct scroll position a view is painted at, in order: each drag and fling step
// paints at once, so this is the list of steps.
class PaintedPositions : public QObject {
public:
    explicit PaintedPositions(ChatView& view) : m_view(view)
    {
        // The starting position is recorded before any paint, so the first difference is the first
        // real movement.
        positions.push_back(view.model().scrollPosition());
        view.installEventFilter(this);
    }
    std::vector<qint64> positions;

    /// Differences between successive positions from index `from` on.
    std::vector<int> steps(size_t from = 0) const
    {
        std::vector<int> out;
        // Each difference needs a predecessor, so a single recorded position gives an empty list.
        // Positions -900, -870, -840 give 30, 30.
        for (size_t i = from + 1; i < positions.size(); ++i) {
            out.push_back(int(positions[i] - positions[i - 1]));
        }
        return out;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 position = m_view.model().scrollPosition();
            // The filter sees the paint event before the view does, but by then the position has
            // already changed. Repaints at an unchanged position are left out, so a step of 0
            // cannot appear in the list.
            if (positions.empty() || positions.back() != position) {
                positions.push_back(position);
            }
        }
        // False passes the event on; otherwise the view would not paint at all.
        return false;
    }

private:
    ChatView& m_view;
};

// Shows an empty window in a known font; the tests add as many views as they need, all laid over
// the whole window and sharing `shared` and `settings`.
class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests that measure text themselves build a measurer from chatFont(1, 1), so these two
        // numbers have to match it.
        settings.ff = 1;
        settings.fs = 1;
        window.resize(WindowSize);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    /// A view over the whole window, shown or hidden.
    ChatView& addView(bool shown = true)
    {
        // The window is already visible here, so a new child is brought up by setShown() and not
        // by the window's own show().
        views.push_back(std::make_unique<ChatView>(shared, settings, &window));
        ChatView& view = *views.back();
        view.setGeometry(QRect(QPoint(0, 0), WindowSize));
        view.setShown(shown);
        return view;
    }

    /// Adds `count` one-row lines.
    static void addLines(ChatView& view, int count, const QString& text = u"line"_qs)
    {
        for (int i = 0; i < count; ++i) {
            view.addLine(text + u' ' + QString::number(i));
        }
    }

    // The position at which the last line's bottom stands EndMargin above the view's lower edge.
    // With a client height of 800 and 2000 pixels of text it is -1200 less EndMargin. It applies
    // only to text taller than the view, as shorter text stays at 0.
    static qint64 endPosition(const ChatView& view)
    {
        return view.model().clientHeight() - view.model().totalHeight() - EndMargin;
    }

    Settings settings;
    ChatViewShared shared;
    QWidget window;
    // The views are held by pointer so that references returned by addView() survive the vector's
    // growth. Being declared after `window`, they are also destroyed before it, and the parent
    // does not delete them a second time.
    std::vector<std::unique_ptr<ChatView>> views;
};

TEST_F(ChatViewTest, TakesNoFocusAndLaysOutBesideItsBar)
{
    ChatView& view = addView();
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view.scrollBar()->focusPolicy(), Qt::NoFocus);
    const int barWidth = view.scrollBar()->width();
    EXPECT_GT(barWidth, 0);
    // QRect::right() is the last column inside the rectangle, so a bar flush with the edge of a
    // 480 pixel window ends at 479.
    EXPECT_EQ(view.scrollBar()->geometry().right(), WindowSize.width() - 1);
    EXPECT_EQ(view.model().clientWidth(), WindowSize.width() - barWidth);
    EXPECT_EQ(view.model().clientHeight(), WindowSize.height());
    // An independent measurer of the same font must give the same row height; the position
    // arithmetic of the other tests rests on this.
    EXPECT_EQ(view.model().lineHeight(), QtTextMeasurer(chatFont(1, 1)).rowHeight());
}

TEST_F(ChatViewTest, AutoScrollFollowsTheEndAndReportsIt)
{
    ChatView& view = addView();
    QSignalSpy reached(&view, &ChatView::reachedEnd);
    addLines(view, 10);
    EXPECT_EQ(view.model().scrollPosition(), 0) << "short text never scrolls";
    // A posted report would be delivered here, so a count of 0 shows that none was posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(reached.count(), 0);

    addLines(view, 100);
    EXPECT_EQ(view.model().scrollPosition(), endPosition(view));
    EXPECT_EQ(reached.count(), 0) << "posted, not sent during the add";
    ASSERT_TRUE(reached.wait(2000));
    // One more round of the event loop, so that a second report from the same burst would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(reached.count(), 1) << "one pending report for a burst";
    EXPECT_EQ(qvariant_cast<ChatView*>(reached.at(0).at(0)), &view);
}

TEST_F(ChatViewTest, NearTheEndDecidesWhetherTheTextMoves)
{
    ChatView& view = addView();
    addLines(view, 200);
    ASSERT_EQ(view.model().scrollPosition(), endPosition(view));

    // One line that wraps to many rows, arriving while the user reads the end.
    const QString longLine = QStringLiteral("wrapping words ").repeated(60).trimmed();
    // The return value says whether the view was near its end before the line was added. Judged
    // afterwards, a line this tall would itself have pushed the end out of reach.
    EXPECT_TRUE(view.addLine(longLine));
    EXPECT_GT(view.model().lines().at(view.model().lines().size() - 1).height,
              4 * view.model().lineHeight());
    EXPECT_EQ(view.model().scrollPosition(), endPosition(view));

    // Ten rows back: the text keeps its place, and the add says it was not near the end.
    for (int i = 0; i < 4; ++i) {
        view.scrollLinesUp();
    }
    const qint64 back = view.model().scrollPosition();
    EXPECT_FALSE(view.addLine(u"more"_qs));
    // The position is measured from the top, so text added below leaves what the user is reading
    // in place.
    EXPECT_EQ(view.model().scrollPosition(), back);
    view.scrollToEnd();
    EXPECT_EQ(view.model().scrollPosition(), endPosition(view));

    shared.autoScroll = false;
    const qint64 end = view.model().scrollPosition();
    // Still true: being near the end and following it are separate, and with following off only
    // the movement is dropped.
    EXPECT_TRUE(view.addLine(u"unfollowed"_qs));
    EXPECT_EQ(view.model().scrollPosition(), end);
}

TEST_F(ChatViewTest, ScrollBarShowsTheTextInPercent)
{
    ChatView& view = addView();
    QScrollBar& bar = *view.scrollBar();
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 0) << "no text: the page covers the range";
    addLines(view, 150);
    const ChatViewModel& model = view.model();
    const int page = scrollBarPage(model.totalHeight(), model.clientHeight());
    // With a page of 100 the range would be empty, and the checks below would have nothing to
    // move.
    ASSERT_LT(page, 100);
    EXPECT_EQ(bar.pageStep(), page);
    // A Qt scroll bar's value stops one page short of its range. With a page of 30 the maximum is
    // 70, and that is the end of the text.
    EXPECT_EQ(bar.maximum(), 100 - page);
    EXPECT_EQ(bar.value(), bar.maximum()) << "at the end";
    QCoreApplication::processEvents(); // the paint the adds asked for

    struct Case {
        QAbstractSlider::SliderAction action;
        qint64 delta; // expected change of the scroll position
    };
    // The rows build on each other, each starting where the one before stopped. The steps up come
    // first because at the end there is no room to move down; the changes add up to one client
    // height above the end.
    const int h = model.lineHeight();
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepSub, 3 * h},
        {QAbstractSlider::SliderPageStepSub, model.clientHeight()},
        {QAbstractSlider::SliderSingleStepAdd, -3 * h},
        {QAbstractSlider::SliderPageStepSub, model.clientHeight()},
        {QAbstractSlider::SliderPageStepAdd, -model.clientHeight()},
        {QAbstractSlider::SliderToMinimum, 0}, // not a command of this view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        const qint64 before = model.scrollPosition();
        const int paints = view.paintCount();
        bar.triggerAction(c.action);
        EXPECT_EQ(model.scrollPosition(), before + c.delta);
        // The ignored command changes nothing, so neither a paint nor a new bar value is expected
        // of it.
        if (c.delta != 0) {
            EXPECT_EQ(view.paintCount(), paints + 1) << "the bar paints at once";
            EXPECT_EQ(bar.value(), scrollBarPosition(model.scrollPosition(), model.totalHeight(),
                                                     model.clientHeight(), page));
        }
    }

    // Dragging the thumb: the text follows the thumb's position.
    bar.setSliderPosition(10);
    // The position is converted back from the thumb's percentage, and the bar must then still
    // stand at 10: a value recomputed from the text could make the thumb jump under the pointer.
    EXPECT_EQ(model.scrollPosition(),
              thumbScrollPosition(10, model.totalHeight(), model.clientHeight(), page));
    EXPECT_EQ(bar.value(), 10);
    bar.setSliderPosition(0);
    EXPECT_EQ(model.scrollPosition(), 0);
}

TEST_F(ChatViewTest, WheelScrollsThreeLinesPerNotch)
{
    ChatView& view = addView();
    addLines(view, 100);
    const qint64 end = view.model().scrollPosition();
    // Qt counts 120 units of angle for one notch, positive when turned away from the user, which
    // here goes to earlier text.
    const auto turn = [&](int delta) {
        const QPointF at(100, 100);
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
    };
    turn(120);
    EXPECT_EQ(view.model().scrollPosition(), end + 3 * view.model().lineHeight());
    // Half a notch moves nothing but is remembered: the second 60 completes the 120 and scrolls
    // three rows. The -240 then undoes both notches, six rows.
    turn(60);
    EXPECT_EQ(view.model().scrollPosition(), end + 3 * view.model().lineHeight());
    turn(60);
    EXPECT_EQ(view.model().scrollPosition(), end + 6 * view.model().lineHeight());
    turn(-240);
    EXPECT_EQ(view.model().scrollPosition(), end);
}

TEST_F(ChatViewTest, AddedLinesPaintOncePerFrame)
{
    ChatView& view = addView();
    // Paints still pending from showing the view are done first, so that they are not counted as
    // the lines' own.
    QTest::qWait(0);
    const int paints = view.paintCount();
    addLines(view, 300);
    EXPECT_EQ(view.paintCount(), paints) << "an add asks for a paint, it does not paint";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.paintCount() > paints; }, 2000));
    QCoreApplication::processEvents();
    // Some slack for the platform, yet far below one paint for each of the 300 lines.
    EXPECT_LE(view.paintCount(), paints + 2);

    // A scroll command paints at once.
    const int before = view.paintCount();
    view.scrollLinesUp();
    EXPECT_EQ(view.paintCount(), before + 1);
}

/// A finger on the touch screen: the mouse events the platform makes from a touch, which
/// drag the text (a mouse's drag selects).
void finger(QWidget& widget, QEvent::Type type, QPoint at)
{
    static const QPointingDevice screen(
        u"touch screen"_qs, 1001, QInputDevice::DeviceType::TouchScreen,
        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    // A move names no button as its cause but reports the left one as held; a release is the
    // opposite. The view relies on the held set, as a move without it ends a drag.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(widget.mapToGlobal(at)), button,
                      buttons, Qt::NoModifier, &screen);
    QCoreApplication::sendEvent(&widget, &event);
}

// Drags the text by `lastStep` pixels after a first step, lets go, and returns the steps
// the text made: the drag's, then the fling's.
std::vector<int> dragAndFling(ChatView& view, ChatViewShared& shared, int lastStep)
{
    // Installed before the press, so the position at rest is the base of the first step.
    PaintedPositions painted(view);
    const QPoint start(200, 200);
    finger(view, QEvent::MouseButtonPress, start);
    finger(view, QEvent::MouseMove, start + QPoint(0, 10)); // only recorded
    EXPECT_TRUE(shared.drag.dragging());
    const int paints = view.paintCount();
    finger(view, QEvent::MouseMove, start + QPoint(0, 10 + lastStep));
    EXPECT_EQ(view.paintCount(), paints + 1) << "a drag step paints at once";
    finger(view, QEvent::MouseButtonRelease, start + QPoint(0, 10 + lastStep));
    EXPECT_FALSE(shared.drag.dragging());
    // The fling's steps come from a running timer, so the list is complete only when no ticks are
    // left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shared.drag.ticksLeft() == 0; }, 5000));
    return painted.steps();
}

TEST_F(ChatViewTest, DragMovesTheTextAndTheFlingFollows)
{
    // Adding lines then leaves the view at the top, and scrollToEnd() gives each drag below the
    // same starting point.
    shared.autoScroll = false;
    ChatView& view = addView();
    addLines(view, 400);
    view.scrollToEnd();
    // The drag step, then the fling's steps.
    EXPECT_EQ(dragAndFling(view, shared, 30),
              (std::vector<int>{30, 30, 25, 20, 16, 13, 10, 8, 6, 5, 4, 3, 2, 1}));
    view.scrollToEnd();
    // The same rule from 100 gives 83, 69, 57 and so on, but stops at 5 although 4 would follow:
    // the fling also ends after fifteen steps. The text moves 637 pixels in all, so 400 lines
    // leave it clear of the top.
    EXPECT_EQ(dragAndFling(view, shared, 100),
              (std::vector<int>{100, 100, 83, 69, 57, 47, 39, 32, 26, 21, 17, 14, 11, 9, 7, 5}));
    view.scrollToEnd();
    // The view is painted, but its position cannot go past the end, so the recorder notes no step.
    EXPECT_EQ(dragAndFling(view, shared, -30), std::vector<int>{})
        << "towards later text the end holds it";
}

TEST_F(ChatViewTest, APressStopsAFling)
{
    shared.autoScroll = false;
    ChatView& view = addView();
    addLines(view, 400);
    view.scrollToEnd();
    finger(view, QEvent::MouseButtonPress, QPoint(100, 100));
    finger(view, QEvent::MouseMove, QPoint(100, 110));
    finger(view, QEvent::MouseMove, QPoint(100, 210));
    finger(view, QEvent::MouseButtonRelease, QPoint(100, 210));
    // Without a running fling the press below would have nothing to stop.
    ASSERT_GT(shared.drag.ticksLeft(), 0);
    finger(view, QEvent::MouseButtonPress, QPoint(100, 210));
    EXPECT_EQ(shared.drag.ticksLeft(), 0);
    EXPECT_EQ(shared.drag.velocity(), 0);
    const qint64 held = view.model().scrollPosition();
    finger(view, QEvent::MouseButtonRelease, QPoint(100, 210));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shared.drag.ticksLeft() == 0; }, 2000));
    // The second press had no move, so its release has no speed to pass on.
    EXPECT_EQ(view.model().scrollPosition(), held) << "a tap does not restart the fling";
}

TEST_F(ChatViewTest, HidingTheViewEndsTheDrag)
{
    ChatView& current = addView();
    // Hidden, but tied to the first view through `shared`, where the drag is kept.
    ChatView& other = addView(false);
    addLines(current, 450);
    finger(current, QEvent::MouseButtonPress, QPoint(100, 300));
    finger(current, QEvent::MouseMove, QPoint(100, 310));
    finger(current, QEvent::MouseMove, QPoint(100, 330));
    ASSERT_TRUE(shared.drag.dragging());
    addLines(current, 100);
    // Removing lines from the top during a drag would shift the text under the finger, so the view
    // is allowed to grow past its usual size until the drag is over.
    EXPECT_EQ(current.model().lines().size(), 550) << "no trim during the drag";

    // A query tab comes forward under the finger.
    current.setShown(false);
    other.setShown(true);
    EXPECT_FALSE(shared.drag.dragging());
    EXPECT_EQ(shared.drag.ticksLeft(), 0) << "ended, not flung";
    current.addLine(u"after"_qs);
    // The first line added after the drag sets off the trim that was held back: 550 - 490 + 2 is
    // 62 lines, where an untrimmed view would hold 551.
    EXPECT_EQ(current.model().lines().size(), 550 - 490 + 2) << "the trim runs again";

    // This view got no press, so the release must not be taken as the end of the other view's
    // drag.
    finger(other, QEvent::MouseButtonRelease, QPoint(100, 330));
    EXPECT_EQ(shared.drag.ticksLeft(), 0) << "a release the view did not see flings nothing";
}

TEST_F(ChatViewTest, AMoveWithoutTheButtonEndsTheDrag)
{
    ChatView& view = addView();
    addLines(view, 100);
    finger(view, QEvent::MouseButtonPress, QPoint(100, 300));
    finger(view, QEvent::MouseMove, QPoint(100, 310));
    ASSERT_TRUE(shared.drag.dragging());
    // The release went to a popup: the next move comes without the button.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 320), view.mapToGlobal(QPointF(100, 320)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_FALSE(shared.drag.dragging());
    // A late release finds no drag and so starts no fling.
    finger(view, QEvent::MouseButtonRelease, QPoint(100, 320));
    EXPECT_EQ(shared.drag.ticksLeft(), 0);
}

TEST_F(ChatViewTest, ClickToCopyGivesTheWordAndASpace)
{
    ChatView& view = addView();
    // The entities are shown as angle brackets, so the width below is measured for "<nick>", and
    // the copied word has the brackets too.
    view.addLine(u"hello <font color=\"blue\">&lt;nick&gt;</font> world"_qs);
    view.addLine(u"second"_qs);
    QtTextMeasurer m(chatFont(1, 1));
    const int space = m.spaceWidth(0);
    // The left edges are summed from the one pixel margin, word widths and spaces, just as the
    // view lays out the row.
    const int nickLeft = 1 + m.textWidth(u"hello", 0) + space;
    const int worldLeft = nickLeft + m.textWidth(u"<nick>", 0) + space;
    const int row = m.rowHeight();
    struct Case {
        QPoint at;
        const char16_t* copied; // empty: nothing is sent
    };
    // The points test the edges of the cells. The first line covers the pixel rows 1 to `row`, so
    // y = row is still "world", while 1 + row + 2 is already in the second line.
    const Case cases[] = {
        {{3, 1 + row / 2}, u"hello "},
        {{nickLeft + 2, 2}, u"<nick> "},
        {{worldLeft + 1, row}, u"world "},
        {{nickLeft - space / 2, 5}, u""}, // between two words
        {{400, 5}, u""},                  // right of the last word
        {{5, 1 + row + 2}, u"second "},   // second line
        {{5, 1 + 3 * row}, u""},          // below the last line
    };
    shared.clickToCopy = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        // A new spy for each case, so its count starts at 0.
        QSignalSpy copied(&view, &ChatView::copyWord);
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.at);
        const QString expected = QString::fromUtf16(c.copied);
        if (expected.isEmpty()) {
            EXPECT_EQ(copied.count(), 0);
        } else {
            ASSERT_EQ(copied.count(), 1);
            EXPECT_EQ(copied.at(0).at(0).toString(), expected);
        }
    }
    shared.clickToCopy = false;
    QSignalSpy copied(&view, &ChatView::copyWord);
    // The same point that copied "hello " above, so only the switch can make the difference.
    QTest::mouseClick(&view, Qt::LeftButton, {}, cases[0].at);
    EXPECT_EQ(copied.count(), 0) << "click to copy is off";
}

TEST_F(ChatViewTest, HoldAndRightButtonAskForTheMenu)
{
    ChatView& view = addView();
    addLines(view, 100);
    QSignalSpy menu(&view, &ChatView::holdMenuRequested);

    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(50, 60));
    // The press alone asks for the menu; the release has not been sent yet.
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toPoint(), view.mapToGlobal(QPoint(50, 60)));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(50, 60));
    EXPECT_FALSE(shared.drag.dragging());

    const QPoint at(120, 300);
    finger(view, QEvent::MouseButtonPress, at);
    finger(view, QEvent::MouseMove, at + QPoint(0, 1)); // a shaking finger is still holding
    finger(view, QEvent::MouseMove, at + QPoint(1, 2));
    ASSERT_TRUE(shared.drag.dragging());
    // The hold is timed by a real timer, so the test waits for the signal. The two small moves
    // before it must neither cancel the hold nor be taken for scrolling.
    ASSERT_TRUE(menu.wait(3000));
    ASSERT_EQ(menu.count(), 2);
    // The menu opens where the finger was pressed and not where it had wandered to, one pixel
    // right and two down.
    EXPECT_EQ(menu.at(1).at(0).toPoint(), view.mapToGlobal(at));
    EXPECT_FALSE(shared.drag.dragging()) << "the menu takes the pointer: the drag is over";
    finger(view, QEvent::MouseButtonRelease, at + QPoint(1, 2));
    EXPECT_EQ(shared.drag.ticksLeft(), 0) << "no fling after the menu";
}

TEST_F(ChatViewTest, ResizeRemeasuresTheVisibleViewAndHiddenOnesWhenShown)
{
    ChatView& shown = addView();
    ChatView& hidden = addView(false);
    const QString line = QStringLiteral("several words that wrap in a narrow view ").repeated(4);
    for (int i = 0; i < 50; ++i) {
        shown.addLine(line);
        hidden.addLine(line);
    }
    // Shown once so that it is laid out at the wide size, then hidden again; the checks below
    // compare with that layout.
    hidden.setShown(true);
    hidden.setShown(false);
    const int wideClient = shown.model().clientWidth();
    const qint64 wideTotal = shown.model().totalHeight();

    const QSize narrow(200, 600);
    shown.resize(narrow);
    hidden.resize(narrow);
    EXPECT_FALSE(shown.remeasurePending());
    EXPECT_LT(shown.model().clientWidth(), wideClient);
    // The narrower view wraps the same lines into more rows, so the text gets taller.
    EXPECT_GT(shown.model().totalHeight(), wideTotal);
    EXPECT_EQ(hidden.model().clientWidth(), wideClient) << "hidden: not laid out yet";
    EXPECT_EQ(hidden.model().totalHeight(), wideTotal);

    shown.setShown(false);
    hidden.setShown(true);
    EXPECT_FALSE(hidden.remeasurePending());
    // On being shown it catches up with the size it was given while hidden, and ends with the same
    // layout as the view that was resized in sight.
    EXPECT_EQ(hidden.model().clientWidth(), shown.model().clientWidth());
    EXPECT_EQ(hidden.model().totalHeight(), shown.model().totalHeight());
    EXPECT_EQ(hidden.model().scrollPosition(), endPosition(hidden)) << "it was at its end";

    // A font change waits for the view to be shown, too.
    settings.fs = 2;
    shown.applyChatFont();
    hidden.applyChatFont();
    // The two have changed places by now: `shown` is the one out of sight and has to wait, while
    // `hidden` is visible and is measured at once.
    EXPECT_TRUE(shown.remeasurePending());
    EXPECT_FALSE(hidden.remeasurePending());
    EXPECT_EQ(hidden.model().lineHeight(), QtTextMeasurer(chatFont(1, 2)).rowHeight());
    shown.setShown(true);
    EXPECT_EQ(shown.model().totalHeight(), hidden.model().totalHeight());
}

TEST_F(ChatViewTest, ClearEmptiesTheViewAndTheBar)
{
    ChatView& view = addView();
    addLines(view, 200);
    // The bar must have left 0 first, or the zeros after clear() would show nothing.
    ASSERT_GT(view.scrollBar()->value(), 0);
    view.clear();
    EXPECT_TRUE(view.model().lines().empty());
    EXPECT_EQ(view.model().scrollPosition(), 0);
    EXPECT_EQ(view.scrollBar()->value(), 0);
    EXPECT_EQ(view.scrollBar()->maximum(), 0);
}

TEST_F(ChatViewTest, PaintsOpaqueCellsAndSubscriptOnTheBottom)
{
    ChatView& view = addView();
    // The first line fills its cells over the full row height, the second has a subscript cell
    // that covers only the lower part. With a row of 20 pixels they take y = 1 to 20 and 21 to 40,
    // which is where the pixels are read below.
    view.addLine(u"<bgfont color=\"red\">MMMM</bgfont>"_qs);
    view.addLine(u"<bgfont color=\"#ff0000\"><sub>MMMM</sub></bgfont> plain"_qs);
    view.repaint();
    const QImage image = view.grab().toImage();
    const int row = view.model().lineHeight();
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255); // 0x00BBGGRR: "#ff0000" is blue
    EXPECT_EQ(image.pixelColor(2, 1), red) << "the cell top is background, not white";
    EXPECT_EQ(image.pixelColor(2, row), red);
    EXPECT_EQ(image.pixelColor(2, 1 + row), Qt::white) << "subscript leaves the row top";
    EXPECT_EQ(image.pixelColor(2, 2 * row), blue) << "and fills the row bottom";
    // Well right of the words: the background colour belongs to the cells and does not run on to
    // the end of the row.
    EXPECT_EQ(image.pixelColor(300, row / 2), Qt::white);
}

TEST_F(ChatViewTest, PaintsReverseAndAStrikeThroughTheSpaces)
{
    ChatView& view = addView();
    view.addLine(u"<rev>MMMM</rev> plain"_qs);
    // The tags set red text on blue, and reverse swaps the two, so the cell itself must come out
    // red.
    view.addLine(u"<rev><font color=\"red\"><bgfont color=\"#ff0000\">MMMM</rev> plain"_qs);
    view.addLine(u"<s>x x</s>"_qs);
    view.addLine(u"x x"_qs);
    view.repaint();
    const QImage image = view.grab().toImage();
    const int row = view.model().lineHeight();
    const QColor red(255, 0, 0);
    EXPECT_EQ(image.pixelColor(2, 1), Qt::black) << "reverse fills the cells in the text colour";
    EXPECT_EQ(image.pixelColor(2, 1 + row), red) << "and with the colours the tags set";
    EXPECT_EQ(image.pixelColor(300, row / 2), Qt::white);

    // The space between the two words: a struck-out space shows its line, a plain one nothing.
    QtTextMeasurer measurer(chatFont(int(settings.ff), int(settings.fs)));
    // Measured in the struck-out style, so the edges fit the words as that line draws them.
    const int spaceLeft = 1 + measurer.textWidth(u"x", StyleStrikeThrough);
    const int spaceRight = spaceLeft + measurer.spaceWidth(StyleStrikeThrough);
    const auto inkInSpace = [&](int line) {
        int ink = 0;
        for (int x = spaceLeft; x < spaceRight; ++x) {
            for (int y = 1 + line * row; y < 1 + (line + 1) * row; ++y)
                ink += image.pixelColor(x, y) != Qt::white ? 1 : 0;
        }
        return ink;
    };
    // The fourth line has the same words without the tag, so ink found only in the third must be
    // the stroke and not part of a glyph.
    EXPECT_GT(inkInSpace(2), 0);
    EXPECT_EQ(inkInSpace(3), 0);
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

// The marker through the real widget: a tab left and come back to shows where it was left.
TEST_F(ChatViewTest, ComingBackShowsTheMarkerAboveWhatIsNew)
{
    ChatView& view = addView();
    addLines(view, 3);
    view.setShown(false);
    view.setShown(false); // another tab selected while this one is hidden: no new place
    addLines(view, 2, u"new"_qs);
    view.setShown(true);
    // Lines count from 0: three were there when the view was hidden, so index 3 is the first new
    // one.
    ASSERT_EQ(view.model().marker(), 3);
    const QImage image = view.grab().toImage();
    const int row = view.model().lineHeight();
    const QColor marker = view.palette().color(QPalette::Active, QPalette::Highlight);
    // Text starts one pixel in; the marker is the first pixel row of the fourth line.
    const int y = 1 + 3 * row;
    // Read at half the width, beyond the short texts. The pixel above and the one half a row below
    // must differ, which shows a thin line at the top of the row and not a filled row.
    EXPECT_EQ(image.pixelColor(view.model().clientWidth() / 2, y), marker);
    EXPECT_NE(image.pixelColor(view.model().clientWidth() / 2, y + row / 2), marker);
    EXPECT_NE(image.pixelColor(view.model().clientWidth() / 2, y - 1), marker);
}

// The nick colours follow the setting at the next paint.
TEST_F(ChatViewTest, NickColoursFollowTheirSwitch)
{
    ChatView& view = addView();
    const QString line =
        u"<font color=\"blue\">HHHHHH </font><font color=\"gray\">(12:00)</font>: x"_qs;
    view.addLine(line);
    // Collects the colours found in the first 39 columns of the first row, where the nick stands.
    // Looking for an exact colour needs pixels wholly inside a stroke, which the straight stems of
    // the H offer even with smoothed edges.
    const auto nickPixels = [&] {
        const QImage image = view.grab().toImage();
        std::set<QRgb> colours;
        for (int x = 1; x < 40; ++x) {
            for (int y = 1; y < view.model().lineHeight(); ++y) {
                // The mask drops the alpha byte, so only red, green and blue are compared.
                colours.insert(image.pixel(x, y) & 0xffffff);
            }
        }
        return colours;
    };
    const Colour own = nickPalette(false)[nickColourSlot(u"HHHHHH")];
    // Taken apart and put together again because Colour keeps blue in the high byte and QRgb keeps
    // red there.
    const QRgb ownRgb = qRgb(redOf(own), greenOf(own), blueOf(own)) & 0xffffff;
    // The line is not added again: switching the setting must recolour text that is already in the
    // view, at the paint that grab() causes.
    settings.NickColours = true;
    EXPECT_TRUE(nickPixels().count(ownRgb)) << "the nick in its own colour";
    EXPECT_FALSE(nickPixels().count(qRgb(0, 0, 255) & 0xffffff));
    settings.NickColours = false;
    EXPECT_FALSE(nickPixels().count(ownRgb));
    EXPECT_TRUE(nickPixels().count(qRgb(0, 0, 255) & 0xffffff)) << "the markup's blue";
}

} // namespace
} // namespace tavlo
