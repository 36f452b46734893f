// The press-and-hold recognizer on its own: a press that stays put is held once, at the
// press's place on the screen; a move past the slop or an early release is no hold.

#include "platform/hold_gesture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

namespace tavlo {
namespace {

const QPoint Local(10, 20);
const QPoint Global(310, 420);

TEST(HoldGestureTest, APressThatStaysIsHeldOnceAtItsGlobalPosition)
{
    HoldGesture hold;
    QSignalSpy held(&hold, &HoldGesture::held);
    hold.press(Local, Global);
    EXPECT_TRUE(hold.isPending());
    // A move within the slop keeps it waiting.
    EXPECT_FALSE(hold.move(Local + QPoint(QApplication::startDragDistance(), 0)));
    ASSERT_TRUE(held.wait(HoldGesture::IntervalMs + 2000));
    ASSERT_EQ(held.count(), 1);
    EXPECT_EQ(held.at(0).at(0).toPoint(), Global);
    EXPECT_FALSE(hold.isPending());
    // Single shot: no second hold from the same press.
    EXPECT_FALSE(held.wait(HoldGesture::IntervalMs + 200));
    EXPECT_EQ(held.count(), 1);
}

TEST(HoldGestureTest, AMovePastTheSlopOrAnEarlyReleaseIsNoHold)
{
    struct Case {
        const char* name;
        int slop;
        void (*end)(HoldGesture&);
    };
    const Case cases[] = {
        {"past the drag distance", HoldGesture::DragDistanceSlop,
         [](HoldGesture& h) {
             EXPECT_TRUE(h.move(Local + QPoint(0, QApplication::startDragDistance() + 1)));
         }},
        {"past a slop of 8", 8,
         [](HoldGesture& h) {
             EXPECT_FALSE(h.move(Local + QPoint(4, 4)));
             EXPECT_TRUE(h.move(Local + QPoint(5, 4)));
         }},
        {"released early", HoldGesture::DragDistanceSlop, [](HoldGesture& h) { h.release(); }},
        {"cancelled", 8, [](HoldGesture& h) { h.cancel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldGesture hold(nullptr, c.slop);
        QSignalSpy held(&hold, &HoldGesture::held);
        hold.press(Local, Global);
        c.end(hold);
        EXPECT_FALSE(hold.isPending());
        // Once ended, a move does not end it again.
        EXPECT_FALSE(hold.move(Local + QPoint(100, 100)));
        EXPECT_FALSE(held.wait(HoldGesture::IntervalMs + 200));
    }
}

TEST(HoldGestureTest, ASecondPressStartsTheWaitAgainFromItsOwnPlace)
{
    HoldGesture hold(nullptr, 8);
    QSignalSpy held(&hold, &HoldGesture::held);
    hold.press(Local, Global);
    hold.release();
    const QPoint local2(200, 5);
    const QPoint global2(500, 105);
    hold.press(local2, global2);
    EXPECT_EQ(hold.pressPos(), local2);
    // Far from the first press, near the second: still waiting.
    EXPECT_FALSE(hold.move(local2 + QPoint(3, 3)));
    ASSERT_TRUE(held.wait(HoldGesture::IntervalMs + 2000));
    ASSERT_EQ(held.count(), 1);
    EXPECT_EQ(held.at(0).at(0).toPoint(), global2);
}

} // namespace
} // namespace tavlo
