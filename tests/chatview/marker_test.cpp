// The marker line: where the user left a tab, drawn over the first line that came after.

#include "chatview/chat_view_model.h"
#include "chatview/fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

/// Keeps where the marker was drawn.
class MarkerPainter : public test::CollectingPainter {
public:
    std::vector<PixelBox> markers;
    void drawMarker(const PixelBox& box) override { markers.push_back(box); }
};

class MarkerTest : public ::testing::Test {
protected:
    void SetUp() override { model.resize(400, 16 * 20, measurer); }
    void add(int count)
    {
        for (int i = 0; i < count; ++i) {
            model.addLine(QStringLiteral("line %1").arg(next++), measurer, shared);
        }
    }
    std::vector<PixelBox> markersDrawn()
    {
        MarkerPainter painter;
        model.paint(measurer, painter);
        return painter.markers;
    }
    test::FakeMeasurer measurer;
    ChatViewShared shared;
    ChatViewModel model;
    int next = 0;
};

TEST_F(MarkerTest, DrawnAboveTheFirstLineThatCameWhileAway)
{
    add(3);
    EXPECT_EQ(model.marker(), -1);
    EXPECT_TRUE(markersDrawn().empty());
    model.placeMarker();
    EXPECT_TRUE(markersDrawn().empty()) << "nothing new yet";
    add(2);
    EXPECT_EQ(model.marker(), 3);
    const std::vector<PixelBox> drawn = markersDrawn();
    ASSERT_EQ(drawn.size(), 1u);
    // Three rows of 16 lie above it; the area starts one pixel in.
    EXPECT_EQ(drawn[0], (PixelBox{1, 1 + 3 * 16, 399, 2 + 3 * 16}));
    // Left again: the marker moves to the end.
    model.placeMarker();
    EXPECT_TRUE(markersDrawn().empty());
    add(1);
    ASSERT_EQ(markersDrawn().size(), 1u);
    EXPECT_EQ(markersDrawn()[0].top, 1 + 5 * 16);
}

TEST_F(MarkerTest, NotDrawnAboveTheFirstLineOrOutOfSight)
{
    model.placeMarker();
    add(2);
    EXPECT_EQ(model.marker(), 0);
    EXPECT_TRUE(markersDrawn().empty()) << "everything is new: no line to part";
    add(40);
    model.placeMarker();
    add(1);
    // The view follows the end: the marker's line is the last one, in sight.
    ASSERT_EQ(markersDrawn().size(), 1u);
    model.scrollTo(0, false);
    EXPECT_TRUE(markersDrawn().empty()) << "scrolled away from it";
}

TEST_F(MarkerTest, FollowsATrimAndGoesWithAClear)
{
    add(LineStore::MaxLines - 1);
    model.placeMarker();
    const qsizetype at = model.marker();
    add(2); // the second add trims
    EXPECT_EQ(model.marker(), at - LineStore::TrimCount + 1);
    EXPECT_EQ(model.lines().at(model.marker()).text,
              QStringLiteral("line %1").arg(LineStore::MaxLines - 1));
    model.clear();
    EXPECT_EQ(model.marker(), -1);
    add(3);
    EXPECT_TRUE(markersDrawn().empty());
}

TEST_F(MarkerTest, AMarkerInTheTrimmedPartIsGone)
{
    add(5);
    model.placeMarker();
    add(LineStore::MaxLines);
    EXPECT_EQ(model.marker(), -1);
}

} // namespace
} // namespace tavlo
