// The real strip widget on the offscreen platform: its measures, the pixels it paints where
// the tab boxes lie, and taps, holds and the right button.

#include "tabs/tab_strip.h"

#include "support/qstring_printer.h"
#include "tab_test_host.h"
#include "tabs/tab_list.h"
#include "tabs/tab_strip_geometry.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace tavlo {
namespace {

/// A host that measures with the strip, as the main window does.
class StripHost : public test::RecordingHost {
public:
    explicit StripHost(TabStrip& strip) : strip_(strip) {}
    // Label widths come from the strip's own font, so boxes computed from the list match what the
    // widget paints.
    int stripTextWidth(const QString& name) override { return strip_.stripTextWidth(name); }
    int maxLabelWidth() override { return strip_.maxLabelWidth(); }
    void repaintTabStrip() override
    {
        RecordingHost::repaintTabStrip();
        strip_.update();
    }

private:
    TabStrip& strip_;
};

// Colour keeps red in its lowest byte and blue in the third, the reverse of Qt's QRgb, so the
// channels are taken apart by hand: 0x0000ff becomes pure red.
QColor qcolor(Colour colour)
{
    return QColor(int(colour & 0xffu), int((colour >> 8) & 0xffu), int((colour >> 16) & 0xffu));
}

/// Pixels of `image` inside `box` whose red clearly outweighs green and blue.
int reddish(const QImage& image, const StripBox& box)
{
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        // A shifted row has tabs with a negative left edge, and others can run past the right one,
        // so x is clipped to the image.
        for (int x = std::max(0, box.left); x < std::min(image.width(), box.right); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must lead both other channels by more than 100, which leaves out greys and faint
            // glyph edges: (200, 90, 90) counts, (200, 100, 100) doesn't.
            if (c.red() > c.green() + 100 && c.red() > c.blue() + 100) {
                ++count;
            }
        }
    }
    return count;
}

/// Pixels of `image` inside `box` that are nearly black.
int dark(const QImage& image, const StripBox& box)
{
    int count = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = std::max(0, box.left); x < std::min(image.width(), box.right); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 80 && c.green() < 80 && c.blue() < 80) {
                ++count;
            }
        }
    }
    return count;
}

class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The literal pixel columns in the tests, such as 236 and 239, depend on this width. The
        // height stays what the strip set for itself.
        strip.resize(240, strip.height());
        strip.setTabList(&tabs);
        strip.show();
    }

    /// Opens "System" and each name, and selects `current`.
    void openAll(std::initializer_list<QString> names, int current = 0)
    {
        // System takes index 0 and the names follow from 1. A failed assertion here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(tabs.openTab("System"));
        for (const QString& name : names) {
            ASSERT_TRUE(tabs.openTab(name));
        }
        ASSERT_TRUE(tabs.selectTab(current));
    }

    QImage image()
    {
        // grab renders at once, without waiting for a scheduled update. The size check holds at a
        // device pixel ratio of 1, where widget coordinates are also image coordinates.
        QImage shot = strip.grab().toImage();
        EXPECT_EQ(shot.size(), strip.size());
        return shot;
    }

    std::vector<StripBox> boxes() const
    {
        // Uses the strip height, not the widget's, which is one row taller for the base line. The
        // result depends on label widths and the current tab, so take it again after changing
        // either.
        return stripTabBoxes(stripTabs(tabs), {strip.width(), strip.stripHeight()});
    }

    /// The pixel at (x, y) is exactly `colour`.
    static void expectPixel(const QImage& shot, int x, int y, Colour colour)
    {
        SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
        EXPECT_EQ(shot.pixelColor(x, y), qcolor(colour));
    }

    // Each member is built from the one above it, so the declaration order matters. Destruction
    // runs backwards: the list and its views go while the host they refer to still exists.
    TabStrip strip;
    StripHost host{strip};
    TabList tabs{host};
};

TEST_F(TabStripTest, MeasuresComeFromTheSampleInTheStripFont)
{
    EXPECT_EQ(QFontInfo(strip.stripFont()).family(), "DejaVu Sans");
    EXPECT_EQ(strip.stripFont().pixelSize(), StripFontPixelSize);
    const QFontMetrics metrics(strip.stripFont());
    EXPECT_EQ(strip.maxLabelWidth(), metrics.horizontalAdvance("#samplechannel") + 5);
    EXPECT_EQ(strip.stripHeight(), metrics.height() + 3);
    EXPECT_EQ(strip.height(), strip.stripHeight() + 1);
    EXPECT_EQ(strip.focusPolicy(), Qt::NoFocus);

    openAll({"#a", "#a-channel-name-far-too-long-for-the-strip"});
    // A short label is its text plus 4 pixels; a long one is held to exactly the maximum.
    EXPECT_EQ(tabs.tabAt(1).labelWidth, strip.stripTextWidth("#a") + 4);
    EXPECT_EQ(tabs.tabAt(2).labelWidth, strip.maxLabelWidth());
}

TEST_F(TabStripTest, TheCurrentTabIsRaisedAndJoinedToTheViewBelow)
{
    openAll({"#chan", "bob"}, 1);
    const QImage shot = image();
    const int h = strip.stripHeight();
    const std::vector<StripBox> box = boxes();
    ASSERT_EQ(box.size(), 3u);
    const StripBox& current = box[1];
    EXPECT_EQ(box[0].left, 2);

    expectPixel(shot, 0, 0, StripBackgroundColour);
    expectPixel(shot, 239, 1, StripBackgroundColour);
    expectPixel(shot, 0, 5, StripBackgroundColour);
    // The base line runs under the other tabs and to the right edge...
    expectPixel(shot, box[0].left + 1, h, StripOutlineColour);
    expectPixel(shot, box[2].left + 1, h, StripOutlineColour);
    expectPixel(shot, 239, h, StripOutlineColour);
    // ...but not under the current tab, whose box reaches one pixel further down.
    expectPixel(shot, current.left + 1, h, StripCurrentTabColour);
    // The right edge is exclusive and the outline takes the pixel at right - 1, so right - 2 is
    // the last one of the body.
    expectPixel(shot, current.right - 2, h, StripCurrentTabColour);
    // Its outline and shadow.
    expectPixel(shot, current.left, h, StripOutlineColour);
    expectPixel(shot, current.left, 3, StripOutlineColour);
    expectPixel(shot, current.left, 2, StripCurrentTabColour); // the corner stays open
    expectPixel(shot, current.right - 1, 3, StripOutlineColour);
    expectPixel(shot, current.left + 1, 2, StripOutlineColour);
    expectPixel(shot, current.right - 2, 2, StripOutlineColour);
    expectPixel(shot, current.right, 4, StripShadowColour);
    expectPixel(shot, current.right, h - 1, StripShadowColour);
    expectPixel(shot, current.right, 3, StripBackgroundColour);
    // The other tabs' boxes, left of where their labels start, and the gaps.
    for (int y = 2; y < h; ++y) {
        expectPixel(shot, box[0].left, y, StripOtherTabColour);
        expectPixel(shot, box[2].left, y, StripOtherTabColour);
    }
    expectPixel(shot, box[0].right, 5, StripBackgroundColour);
    expectPixel(shot, box[2].right, 5, StripBackgroundColour);
    // Black labels, none red.
    for (std::size_t j = 0; j < box.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_GT(dark(shot, box[j]), 5);
        EXPECT_EQ(reddish(shot, box[j]), 0);
    }
}

TEST_F(TabStripTest, NewTextTurnsALabelRedUntilTheTabIsSelected)
{
    openAll({"#chan", "bob"}, 0);
    ASSERT_TRUE(tabs.addLineToTab("#chan", "hello"));
    QImage shot = image();
    const std::vector<StripBox> box = boxes();
    EXPECT_GT(reddish(shot, box[1]), 5);
    EXPECT_EQ(reddish(shot, box[0]), 0);
    EXPECT_EQ(reddish(shot, box[2]), 0);

    // Selecting the tab clears its new text flag. The image is a snapshot, so it has to be taken
    // again, and the boxes with it.
    tabs.selectTab(1);
    shot = image();
    EXPECT_EQ(reddish(shot, boxes()[1]), 0);
    EXPECT_GT(dark(shot, boxes()[1]), 5);
}

TEST_F(TabStripTest, TabsThatDoNotFitShiftLeftUntilTheCurrentOneEndsThreePixelsShort)
{
    QStringList names;
    for (int i = 1; i < MaxTabs; ++i) {
        names << QString("#a-long-channel-%1").arg(i);
    }
    ASSERT_TRUE(tabs.openTab("#the-system-long"));
    for (const QString& name : names) {
        ASSERT_TRUE(tabs.openTab(name));
    }
    ASSERT_EQ(tabs.tabAt(0).labelWidth, strip.maxLabelWidth());
    // The row shifts only if the first six tabs don't fit: 2 + 6 * (w + 1) passes 240 once the
    // label width w is at least 39.
    ASSERT_GT(6 * (strip.maxLabelWidth() + 1) + 2, 240);
    // Once shifted, the sixth tab's right side no longer depends on the label width. The row
    // starts at 240 minus the sum, and the sum holds 2 for the margin and 1 for the last gap
    // besides the tabs, so the exclusive edge is 240 - 3 = 237.
    tabs.selectTab(5);
    const QImage shot = image();
    const int h = strip.stripHeight();
    // The sixth tab's right edge is the pixel at 236, its shadow at 237.
    expectPixel(shot, 236, 3, StripOutlineColour);
    expectPixel(shot, 236, h, StripOutlineColour);
    expectPixel(shot, 235, h, StripCurrentTabColour);
    expectPixel(shot, 237, 4, StripShadowColour);
    // The seventh tab starts at 238, cut off by the edge.
    expectPixel(shot, 238, 3, StripOtherTabColour);
    expectPixel(shot, 239, h, StripOutlineColour);
    // The first tabs lie left of the strip: from x = 0 there is tab box, not the margin.
    expectPixel(shot, 0, 0, StripBackgroundColour);
    // Boxes begin at y = 2, so row 0 stays background above shifted tabs too; the negative left
    // edge is what shows the shift.
    EXPECT_LT(boxes()[0].left, 0);
}

TEST_F(TabStripTest, AWiderStripDrawsTheBaseLineToItsNewEdge)
{
    openAll({"#chan"}, 1);
    strip.resize(400, strip.height());
    const QImage shot = image();
    ASSERT_EQ(shot.width(), 400);
    expectPixel(shot, 399, strip.stripHeight(), StripOutlineColour);
    expectPixel(shot, 399, 0, StripBackgroundColour);
}

TEST_F(TabStripTest, ATapSelectsTheTabUnderIt)
{
    openAll({"#chan", "bob"}, 0);
    const std::vector<StripBox> box = boxes();
    QSignalSpy tapped(&strip, &TabStrip::tabTapped);
    QSignalSpy menu(&strip, &TabStrip::holdMenuRequested);
    struct Case {
        const char* name;
        int x;
        int current;
    };
    // The clicks run in order on one strip, each starting from the selection the last one left, so
    // the miss on the right expects the 0 set just before it. In the last row, left + 1 is the
    // first pixel that is the third tab's own, because its left neighbour's span still covers
    // left.
    const Case cases[] = {
        {"inside the second tab", box[1].left + 5, 1},
        {"inside the third tab", box[2].left + 5, 2},
        {"the pixel between the first and second selects the first", box[0].right, 0},
        {"right of the last tab changes nothing", box[2].right + 10, 0},
        {"below the boxes still counts", box[2].left + 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row at the strip height is the base line's. A tap there counts because tabs are
        // looked up by x alone.
        const int y = std::string_view(c.name).starts_with("below") ? strip.stripHeight() : 5;
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(c.x, y));
        EXPECT_EQ(tabs.currentIndex(), c.current);
        EXPECT_TRUE(tabs.tabAt(c.current).isCurrent);
    }
    EXPECT_EQ(tapped.count(), 4);
    EXPECT_EQ(menu.count(), 0);
}

TEST_F(TabStripTest, AStillPressHeldOpensTheMenuAndSelectsNothing)
{
    openAll({"#chan"}, 0);
    const QPoint at(boxes()[1].left + 5, 5);
    QSignalSpy menu(&strip, &TabStrip::holdMenuRequested);
    QTest::mousePress(&strip, Qt::LeftButton, {}, at);
    // The wait ends as soon as the signal comes; 5000 is just an upper limit.
    ASSERT_TRUE(menu.wait(5000));
    EXPECT_EQ(menu.at(0).at(0).toPoint(), strip.mapToGlobal(at));
    // The press has already opened the menu, so its release must neither select the tab nor open a
    // second menu.
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, at);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(menu.count(), 1);
}

TEST_F(TabStripTest, TheRightButtonOpensTheMenuAtOnce)
{
    openAll({"#chan"}, 0);
    const QPoint at(boxes()[1].left + 5, 5);
    QSignalSpy menu(&strip, &TabStrip::holdMenuRequested);
    QTest::mousePress(&strip, Qt::RightButton, {}, at);
    // Checked without running the event loop, so the signal has to come from the press itself and
    // not from a hold timer.
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toPoint(), strip.mapToGlobal(at));
    QTest::mouseRelease(&strip, Qt::RightButton, {}, at);
    EXPECT_EQ(tabs.currentIndex(), 0);
}

TEST_F(TabStripTest, APressThatMovesIsATapWhereItStarted)
{
    openAll({"#chan", "bob"}, 0);
    const QPoint at(boxes()[1].left + 5, 5);
    QSignalSpy menu(&strip, &TabStrip::holdMenuRequested);
    QTest::mousePress(&strip, Qt::LeftButton, {}, at);
    // Going past the drag distance settles the press as a tap at its starting point, before the
    // button comes up.
    QTest::mouseMove(&strip, at + QPoint(QApplication::startDragDistance() + 20, 0));
    EXPECT_EQ(tabs.currentIndex(), 1);
    // The hold that was pending is gone.
    EXPECT_FALSE(menu.wait(TabHoldIntervalMs + 200));
    // The release lands 30 pixels further on and must not count as a second tap there.
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, at + QPoint(30, 0));
    EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST_F(TabStripTest, WithoutATabListTheStripIsEmptyAndTapsDoNothing)
{
    TabStrip bare;
    bare.resize(100, bare.height());
    // This strip is never shown, yet grab still renders it. With no list there is no current tab,
    // so the base line's row is plain background.
    const QImage shot = bare.grab().toImage();
    expectPixel(shot, 50, bare.stripHeight(), StripBackgroundColour);
    QTest::mouseClick(&bare, Qt::LeftButton, {}, QPoint(10, 5));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST_F(TabStripTest, AQueryShowsItsNicksOnlineMarkAndOnlyOnceKnown)
{
    openAll({"#chan", "bob", "carol"}, 1);
    const std::vector<StripBox> box = boxes();
    ASSERT_EQ(box.size(), 4u);
    // The mark's square, as the plan places it: at the label's top right.
    const auto markPixel = [&](int tab) {
        // The square ends 3 pixels before the box's right edge and starts at y = 5, and its middle
        // is sampled. A size of 4 would give right - 5 and y = 7.
        return QPoint(box[static_cast<std::size_t>(tab)].right - 3 - PresenceMarkSize / 2,
                      5 + PresenceMarkSize / 2);
    };
    struct Step {
        const char* name;
        TabPresence bob;
        TabPresence carol;
    };
    const Step steps[] = {
        {"unknown", TabPresence::Unknown, TabPresence::Unknown},
        {"bob online", TabPresence::Online, TabPresence::Unknown},
        {"bob offline, carol online", TabPresence::Offline, TabPresence::Online},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int repaints = host.repaints;
        tabs.setTabPresence(QStringLiteral("bob"), step.bob);
        tabs.setTabPresence(QStringLiteral("carol"), step.carol);
        // The first step sets both to Unknown before either was known, which need not change
        // anything, so no repaint is demanded.
        if (step.bob != TabPresence::Unknown) {
            EXPECT_GT(host.repaints, repaints);
        }
        const QImage shot = image();
        const std::pair<int, TabPresence> marks[] = {{2, step.bob}, {3, step.carol}};
        for (const auto& [tab, presence] : marks) {
            const QPoint at = markPixel(tab);
            const QColor seen = shot.pixelColor(at);
            if (presence == TabPresence::Online) {
                EXPECT_EQ(seen, qcolor(OnlineMarkColour));
            } else if (presence == TabPresence::Offline) {
                EXPECT_EQ(seen, qcolor(OfflineMarkColour));
            } else {
                // Without a mark the pixel can be label or tab body, so just the two mark colours
                // are ruled out.
                EXPECT_NE(seen, qcolor(OnlineMarkColour));
                EXPECT_NE(seen, qcolor(OfflineMarkColour));
            }
        }
    }
    // A channel never shows one, and a missing tab is refused.
    EXPECT_FALSE(tabs.setTabPresence(QStringLiteral("nobody"), TabPresence::Online));
    EXPECT_NE(image().pixelColor(markPixel(1)), qcolor(OnlineMarkColour));
}

} // namespace
} // namespace tavlo
