// The server-time tag read as a time, the batches a line can belong to, and which of them
// are history.

#include "irc/batch_tracker.h"
#include "irc/server_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// The zone is passed explicitly, so an expected value does not depend on the time zone of the
// machine that runs the tests. QTime has no second 60, which is why a row about a leap second has
// to name 59 as its expected value.
std::int64_t utcMs(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

TEST(ServerTimeTest, ReadsOnlyWholeIsoUtcTimes)
{
    struct Case {
        const char* text;
        // The marker cannot clash with an accepted time: the row for 1969-12-31T23:59:59 is -1000
        // ms and expects a refusal, so each time that is accepted here is positive.
        std::int64_t expected; ///< -1: no time
    };
    // The fraction counts as a decimal part, not as a number of milliseconds: ".1" is 100 ms, and
    // of ".123456" only 123 ms are kept. Second 60 gives the same value as second 59 instead of
    // running into the next day. Day, month, hour and minute get no such leniency, so 29 February
    // passes for 2024 and fails for 2025.
    const Case cases[] = {
        {"2026-11-03T14:05:09.123Z", utcMs(2026, 11, 3, 14, 5, 9, 123)},
        {"2026-11-03T14:05:09Z", utcMs(2026, 11, 3, 14, 5, 9)},
        {"2026-11-03T14:05:09.1Z", utcMs(2026, 11, 3, 14, 5, 9, 100)},
        {"2026-11-03T14:05:09.123456Z", utcMs(2026, 11, 3, 14, 5, 9, 123)},
        {"2024-02-29T00:00:00.000Z", utcMs(2024, 2, 29, 0, 0, 0)},
        {"1999-12-31T23:59:60.000Z", utcMs(1999, 12, 31, 23, 59, 59)}, // a leap second
        {"", -1},
        {"garbage", -1},
        {"2026-11-03T14:05:09.123", -1},   // no zone
        {"2026-11-03T14:05:09+01:00", -1}, // not UTC
        {"2026-11-03 14:05:09.123Z", -1},
        {"2025-02-29T00:00:00.000Z", -1}, // no such day
        {"2026-13-01T00:00:00.000Z", -1},
        {"2026-11-03T24:00:00.000Z", -1},
        {"2026-11-03T14:60:00.000Z", -1},
        {"2026-11-03T14:05:09.Z", -1},
        {"2026-11-03T14:05:09.1a3Z", -1},
        {"20x6-11-03T14:05:09.123Z", -1},
        {"1969-12-31T23:59:59.000Z", -1},
        {"2026-11-03T14:05:09.123ZZ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int64_t> parsed = parseServerTime(QString::fromUtf8(c.text));
        if (c.expected < 0) {
            // The message is evaluated only when the expectation fails, that is when a value is
            // present, so the dereference never touches an empty optional.
            EXPECT_FALSE(parsed.has_value()) << *parsed;
        } else {
            // This has to be an ASSERT: the next line dereferences the optional, which is
            // undefined when it is empty.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, c.expected);
        }
    }
}

TEST(ServerTimeTest, ALineIsSaidAtItsTagUnlessThatIsBadOrAheadByMoreThanAMinute)
{
    // A fixed arrival time instead of the current one, so the rows one second either side of the
    // limit cannot drift while the test runs.
    const std::int64_t arrived = utcMs(2026, 12, 25, 21, 0, 0);
    struct Case {
        const char* name;
        QList<EventTag> tags;
        std::int64_t expected;
    };
    // The limit works in one direction only. 59 s ahead keeps the tag and 61 s ahead falls back to
    // the arrival time, while a tag more than a year old is still taken as it is. With two time
    // tags the first decides, even though the second is malformed.
    const Case cases[] = {
        {"no tags", {}, arrived},
        {"other tags", {{"msgid", "x"}}, arrived},
        {"an hour ago", {{"time", "2026-12-25T20:00:00.000Z"}}, utcMs(2026, 12, 25, 20, 0, 0)},
        {"last year", {{"time", "2025-11-03T10:00:00.500Z"}}, utcMs(2025, 11, 3, 10, 0, 0, 500)},
        {"malformed", {{"time", "yesterday"}}, arrived},
        {"59 s ahead", {{"time", "2026-12-25T21:00:59.000Z"}}, utcMs(2026, 12, 25, 21, 0, 59)},
        {"61 s ahead", {{"time", "2026-12-25T21:01:01.000Z"}}, arrived},
        {"first of two",
         {{"time", "2026-12-25T20:00:00.000Z"}, {"time", "bad"}},
         utcMs(2026, 12, 25, 20, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventTags tags;
        tags = c.tags;
        EXPECT_EQ(lineTimeMs(tags, arrived), c.expected);
    }
}

TEST(BatchTrackerTest, HistoryIsKnownByTypeAndByTheBatchALineIsInside)
{
    // The arguments are the batch's id, its type and the id of its parent. "in-h" has a type that
    // is not history by itself, so its answer can come only from its parent "h".
    BatchTracker batches;
    batches.open(u"outer", u"netsplit", u"");
    batches.open(u"h", u"chathistory", u"");
    batches.open(u"in-h", u"something", u"h");
    batches.open(u"z", u"znc.in/playback", u"");
    batches.open(u"d", u"draft/chathistory", u"");
    EXPECT_FALSE(batches.isHistory(u"outer"));
    EXPECT_TRUE(batches.isHistory(u"h"));
    EXPECT_TRUE(batches.isHistory(u"in-h"));
    EXPECT_TRUE(batches.isHistory(u"z"));
    EXPECT_TRUE(batches.isHistory(u"d"));
    EXPECT_FALSE(batches.isHistory(u"unknown"));
    EXPECT_FALSE(batches.isHistory(u""));
    // The nested batch answers with the slot of the outermost history batch.
    EXPECT_EQ(batches.historySlotOf(u"in-h"), batches.slotOf(u"h"));
    // A batch with no history around it has no history slot, although it is open and has a slot of
    // its own.
    EXPECT_EQ(batches.historySlotOf(u"outer"), BatchTracker::NoSlot);

    batches.close(u"h");
    EXPECT_FALSE(batches.isHistory(u"h"));
    // Once its parent ended, the inner batch is still history, and its own outermost.
    EXPECT_TRUE(batches.isHistory(u"in-h"));
    EXPECT_EQ(batches.historySlotOf(u"in-h"), batches.slotOf(u"in-h"));
    batches.close(u"never-opened");
    // Five were opened and one closed, which leaves four. Closing an id that was never opened must
    // not lower the count.
    EXPECT_EQ(batches.openCount(), 4);

    batches.clear(); // the connection ended
    EXPECT_EQ(batches.openCount(), 0);
    // "z" was still open before the clear, so this shows that its entry is gone and not just that
    // the count was reset.
    EXPECT_FALSE(batches.isHistory(u"z"));
}

TEST(BatchTrackerTest, BatchesThatNeverEndKeepABoundedNumberOfSlots)
{
    BatchTracker batches;
    // Each batch has an empty parent, so none of them can be history through another one and each
    // answer below depends on that id still being held.
    for (int i = 0; i < 1000; ++i) {
        batches.open(QString::number(i), u"chathistory", u"");
    }
    EXPECT_EQ(batches.openCount(), BatchTracker::MaxOpenBatches);
    // The newest are the ones kept.
    EXPECT_TRUE(batches.isHistory(u"999"));
    // With a limit of N the ids from 1000 - N to 999 remain. Were N 10, 990 would be the oldest
    // one kept and 989 the newest one dropped, so these two lines pin both sides of the edge.
    EXPECT_TRUE(batches.isHistory(QString::number(1000 - BatchTracker::MaxOpenBatches)));
    EXPECT_FALSE(batches.isHistory(QString::number(999 - BatchTracker::MaxOpenBatches)));
    EXPECT_FALSE(batches.isHistory(u"0"));
    // A batch opened with its own id as parent is not its own parent.
    batches.open(u"self", u"x", u"self");
    // "x" is no history type, so the answer is false. A lookup that took the batch for its own
    // parent would come back to it again and again.
    EXPECT_FALSE(batches.isHistory(u"self"));
    // An empty id is refused even with a history type. The empty string stands for "no parent" in
    // the calls above, so a batch of that name would be mistaken for the parent of each of them.
    EXPECT_EQ(batches.open(u"", u"chathistory", u""), BatchTracker::NoSlot);
}

} // namespace
} // namespace tavlo
