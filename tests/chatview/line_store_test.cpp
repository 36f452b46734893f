#include "chatview/line_store.h"

#include "chatview/chat_view_model.h"
#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

using test::FakeMeasurer;

qint64 sumOfHeights(const LineStore& store)
{
    qint64 sum = 0;
    for (const StoredLine& line : store) {
        sum += line.height;
    }
    return sum;
}

TEST(LineStore, AddsAtEitherEndAndKeepsTheTotal)
{
    FakeMeasurer m;
    LineStore store;
    EXPECT_EQ(store.add(u"one"_qs, m, 100).height, 16);
    EXPECT_EQ(store.add(u"two<br>rows"_qs, m, 100).height, 32);
    store.add(u"first"_qs, m, 100, true);
    ASSERT_EQ(store.size(), 3);
    EXPECT_EQ(store.at(0).text, u"first");
    EXPECT_EQ(store.at(1).text, u"one");
    EXPECT_EQ(store.at(2).text, u"two<br>rows");
    EXPECT_EQ(store.totalHeight(), 64);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.totalHeight(), 0);
}

TEST(LineStore, RemeasuresForANewWidth)
{
    FakeMeasurer m;
    LineStore store;
    store.add(u"abcd abcd abcd"_qs, m, 200);
    store.add(u"abcd"_qs, m, 200);
    EXPECT_EQ(store.totalHeight(), 32);
    m.row = 20;
    EXPECT_EQ(store.remeasure(m, 100, 16), 20);
    EXPECT_EQ(store.at(0).height, 40);
    EXPECT_EQ(store.at(1).height, 20);
    EXPECT_EQ(store.totalHeight(), 60);
    LineStore empty;
    EXPECT_EQ(empty.remeasure(m, 100, 16), 16) << "no pass, no new row height";
}

TEST(LineStore, TrimsTo490FewerAndPutsTheNoticeFirst)
{
    FakeMeasurer m;
    LineStore store;
    int rowHeight = 0;
    for (int i = 0; i < 499; ++i) {
        // Lines of one and two rows, so the total is not a plain multiple of the count.
        store.add(i % 3 == 0 ? QStringLiteral("a<br>%1").arg(i) : QString::number(i), m, 100);
        ASSERT_FALSE(store.trim(m, 100, rowHeight));
    }
    store.add(u"499"_qs, m, 100);
    ASSERT_EQ(store.size(), 500);
    ASSERT_TRUE(store.trim(m, 100, rowHeight));
    EXPECT_EQ(rowHeight, 16);
    ASSERT_EQ(store.size(), 11);
    EXPECT_EQ(store.at(0).text, u"<font color=\"green\">* Chat window has been automatically "
                                u"cleared</font>");
    // The notice is measured like any line: 44 characters wrap into five rows at 100 pixels.
    EXPECT_EQ(store.at(0).height, 5 * 16);
    EXPECT_EQ(store.at(1).text, u"490");
    EXPECT_EQ(store.at(10).text, u"499");
    EXPECT_EQ(store.totalHeight(), sumOfHeights(store));
    EXPECT_EQ(store.totalHeight(), 5 * 16 + 7 * 16 + 3 * 32);
}

TEST(ChatViewModel, The501stLineLeavesTwelve)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view;
    view.resize(300, 200, m);
    for (int i = 0; i < 500; ++i) {
        EXPECT_FALSE(view.addLine(QString::number(i), m, shared).trimmed);
    }
    ASSERT_EQ(view.lines().size(), 500);
    const AddOutcome outcome = view.addLine(u"new"_qs, m, shared);
    EXPECT_TRUE(outcome.trimmed);
    const LineStore& lines = view.lines();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.at(0).text, trimNotice());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(lines.at(1 + i).text, QString::number(490 + i));
    }
    EXPECT_EQ(lines.at(11).text, u"new");
    // The notice wraps once in the 298-pixel area.
    EXPECT_EQ(lines.at(0).height, 32);
    EXPECT_EQ(view.totalHeight(), 32 + 11 * 16);
}

TEST(ChatViewModel, NoTrimWhileDragging)
{
    FakeMeasurer m;
    ChatViewShared shared;
    ChatViewModel view;
    view.resize(300, 200, m);
    for (int i = 0; i < 500; ++i) {
        view.addLine(QString::number(i), m, shared);
    }
    shared.drag.move(50);
    ASSERT_TRUE(shared.drag.dragging());
    for (int i = 0; i < 30; ++i) {
        const AddOutcome outcome = view.addLine(u"during"_qs, m, shared);
        EXPECT_FALSE(outcome.trimmed);
        EXPECT_FALSE(outcome.scrolledToEnd) << "a drag is never interrupted";
    }
    EXPECT_EQ(view.lines().size(), 530);
    shared.drag.release();
    EXPECT_TRUE(view.addLine(u"after"_qs, m, shared).trimmed);
    EXPECT_EQ(view.lines().size(), 530 - 490 + 2);
    EXPECT_EQ(view.totalHeight(), sumOfHeights(view.lines()));
}

} // namespace
} // namespace tavlo
