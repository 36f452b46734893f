// The line splitter on its own: how received bytes become lines, whatever the receive
// sizes are.

#include "irc/line_splitter.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using test::LineRecorder;

/// Feeds `input` in receives of the given sizes (the last size repeats), committing each.
std::vector<QByteArray> split(const QByteArray& input, const std::vector<std::size_t>& chunks)
{
    // The recorder is declared before the splitter that holds its address, so it is also destroyed
    // after it.
    LineRecorder recorder;
    LineSplitter splitter(&recorder);
    qsizetype at = 0;
    std::size_t index = 0;
    while (at < input.size()) {
        // The index stops at the last entry: {9, 1024} gives 9 bytes once, then 1024 for each
        // further receive. The list must hold at least one size, as size() - 1 would wrap on an
        // empty one.
        std::size_t want = chunks[std::min(index++, chunks.size() - 1)];
        // The loop relies on room() being above zero after each commit. With no room the copy
        // would take 0 bytes, `at` would stand still and the loop would not end.
        want = std::min({want, splitter.room(), static_cast<std::size_t>(input.size() - at)});
        std::memcpy(splitter.writePosition(), input.constData() + at, want);
        splitter.commit(want);
        at += static_cast<qsizetype>(want);
    }
    // An EXPECT, because the fatal ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(recorder.allTerminated());
    return recorder.lines();
}

struct SplitCase {
    const char* name;
    QByteArray input;
    std::vector<std::size_t> chunks;
    // The lines as handed on: without their LF, and without the one CR right before it.
    std::vector<QByteArray> expected;
};

TEST(LineSplitter, CutsLinesWhateverTheReceiveSizes)
{
    const QByteArray longLine(3000, 'x');
    const QByteArray fits(1021, 'f'); // 1021 bytes + CR LF = 1023, the whole buffer
    const SplitCase cases[] = {
        {"one line in one receive", "PING :a\r\n", {1024}, {"PING :a"}},
        {"a line split over two receives",
         ":n PRIVMSG #c :hello\r\n",
         {9, 1024},
         {":n PRIVMSG #c :hello"}},
        {"CR LF and bare LF", "a\r\nb\n", {1024}, {"a", "b"}},
        {"byte by byte", "one\r\ntwo\r\n", {1}, {"one", "two"}},
        {"CR and LF in different receives", "a\r\nb\r\n", {2, 1024}, {"a", "b"}},
        {"a stray CR stays data", "a\rb\r\n", {1024}, {"a\rb"}},
        {"only the CR right before LF goes", "a\r\r\n", {1024}, {"a\r"}},
        {"empty lines are skipped", "\r\n\nx\n\r\n", {1024}, {"x"}},
        {"no LF yet: nothing", "partial", {1024}, {}},
        {"NUL bytes stay inside the line",
         QByteArray("a\0b\r\n", 5),
         {1024},
         {QByteArray("a\0b", 3)}},
        {"a line that fills the buffer exactly", fits + "\r\nz\n", {1024}, {fits, "z"}},
        {"an overlong line is dropped, the next kept", longLine + "\r\nnext\r\n", {1024}, {"next"}},
        {"an overlong line in small receives", longLine + "\r\nnext\r\n", {7}, {"next"}},
        {"lines before an overlong one are kept",
         "before\r\n" + longLine + "\nafter\n",
         {1024},
         {"before", "after"}},
        {"two overlong lines in a row", longLine + "\n" + longLine + "\nok\n", {500}, {"ok"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.input, c.chunks), c.expected);
    }
}

TEST(LineSplitter, KeepsTheIncompleteTailAtTheFront)
{
    LineRecorder recorder;
    LineSplitter splitter(&recorder);
    // Ten bytes: "first" with CR LF takes seven, so the three of "sec" stay pending and reduce the
    // room by three.
    splitter.feed("first\r\nsec", 10);
    EXPECT_EQ(splitter.pendingBytes(), 3u);
    EXPECT_EQ(splitter.room(), LineSplitter::Capacity - 3);
    splitter.feed("ond\r\n", 5);
    EXPECT_EQ(splitter.pendingBytes(), 0u);
    EXPECT_EQ(recorder.lines(), (std::vector<QByteArray>{"first", "second"}));
}

TEST(LineSplitter, AlwaysLeavesRoomForTheZeroByte)
{
    LineSplitter splitter;
    // One byte short of full, with no LF in it, so the splitter has to hold on to all of it.
    const QByteArray filler(LineSplitter::Capacity - 1, 'y');
    splitter.feed(filler.constData(), static_cast<std::size_t>(filler.size()));
    EXPECT_EQ(splitter.room(), 1u);
    splitter.feed("y", 1); // the buffer is full without a LF: the line is given up
    EXPECT_EQ(splitter.pendingBytes(), 0u);
    EXPECT_EQ(splitter.room(), LineSplitter::Capacity);
}

class ModifyingHandler : public LineHandler {
public:
    void handleLine(char* line, std::size_t length) override
    {
        // The QByteArray constructor copies the bytes, so `seen` keeps the text when the next
        // statement wipes the buffer.
        seen.emplace_back(line, static_cast<qsizetype>(length));
        std::memset(line, '\0', length); // the parser cuts lines in place like this
    }
    std::vector<QByteArray> seen;
};

TEST(LineSplitter, AHandlerThatWritesIntoTheLineDoesNotDisturbTheNext)
{
    ModifyingHandler handler;
    LineSplitter splitter(&handler);
    // The handler wipes "aa bb" while "cc" already sits behind it in the same buffer. The second
    // feed completes that tail, so "cc dd" shows that it was neither overwritten nor lost.
    splitter.feed("aa bb\r\ncc", 9);
    splitter.feed(" dd\r\n", 5);
    EXPECT_EQ(handler.seen, (std::vector<QByteArray>{"aa bb", "cc dd"}));
}

TEST(LineSplitter, ResetForgetsAPartialLine)
{
    LineRecorder recorder;
    LineSplitter splitter(&recorder);
    splitter.feed("stale", 5);
    splitter.reset();
    // Without the reset the two pieces would join and come out as "stalefresh".
    splitter.feed("fresh\n", 6);
    EXPECT_EQ(recorder.lines(), (std::vector<QByteArray>{"fresh"}));
}

} // namespace
} // namespace tavlo
