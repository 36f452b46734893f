// The read-ahead store on its own: which lines are PINGs to answer, the bytes coming out in
// the order they went in, and each answered PING known by its place in the stream.

#include "irc/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

TEST(PingToAnswer, ReadsTheLineAsTheParserDoes)
{
    struct Case {
        const char* line;
        const char* pong; ///< null: nothing to answer
    };
    const Case cases[] = {
        {"PING :abc", "abc"},
        {"PING abc", "abc"},
        {"PING a b :c", "a b :c"},
        {"PING ", ""},
        {":srv PING :tok", "tok"},
        {":srv PING tok", "tok"},
        {"@time=x PING :t", "t"},
        {"@time=x   :srv PING :t", "t"},
        {"PING", nullptr},
        {":srv PING", nullptr},
        {":srv  PING :x", nullptr}, // an empty command
        {" PING :x", nullptr},
        {"ping :x", nullptr},
        {"PONG :x", nullptr},
        {"PINGS :x", nullptr},
        {"@time=x", nullptr},
        {":srv", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<std::string_view> pong = pingToAnswer(c.line);
        ASSERT_EQ(pong.has_value(), c.pong != nullptr);
        if (c.pong != nullptr) {
            EXPECT_EQ(*pong, c.pong);
        }
    }
}

/// Everything a store answered, and what it feeds back.
struct StoreRun {
    std::vector<std::string> answers;
    std::string fed;
};

StoreRun takeInTwo(const std::string& stream, std::size_t cut)
{
    ReadAhead ahead;
    StoreRun run;
    const ReadAhead::Answer note = [&](std::string_view text) { run.answers.emplace_back(text); };
    ahead.take(stream.data(), cut, 0, true, note);
    ahead.take(stream.data() + cut, stream.size() - cut, 0, true, note);
    char out[7];
    while (!ahead.empty()) {
        run.fed.append(out, ahead.feedInto(out, sizeof out));
    }
    return run;
}

TEST(ReadAhead, AnswersEachPingOnceWhereverTheReadsCutTheStream)
{
    const std::string stream = "a\r\nPING :x\r\n:s PRIVMSG #c :PING :no\r\nPING y\nb";
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const StoreRun run = takeInTwo(stream, cut);
        EXPECT_EQ(run.answers, (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(run.fed, stream);
    }
}

TEST(ReadAhead, KnowsTheAnsweredLinesByTheirPlaceInTheStream)
{
    ReadAhead ahead;
    std::vector<std::string> answers;
    const std::string bytes = "NG :early\r\nx\r\nPING :one\r\nPING :two\r\n";
    // The first line began in the splitter (10 bytes fed before): the parser answers it.
    ahead.take(bytes.data(), bytes.size(), 10, false,
               [&](std::string_view text) { answers.emplace_back(text); });
    EXPECT_EQ(answers, (std::vector<std::string>{"one", "two"}));
    const std::uint64_t one = 10 + bytes.find("one");
    const std::uint64_t two = 10 + bytes.find("two");
    EXPECT_FALSE(ahead.answeredAt(10 + bytes.find("early")));
    EXPECT_TRUE(ahead.answeredAt(one));
    EXPECT_FALSE(ahead.answeredAt(one)); // once
    EXPECT_TRUE(ahead.answeredAt(two));
    EXPECT_EQ(ahead.answeredCount(), 0u);

    // A line the parser passes without a PING is forgotten when a later one is reached.
    ahead.take("PING :three\r\nPING :four\r\n", 25, 10 + bytes.size(), true,
               [](std::string_view) {});
    EXPECT_TRUE(ahead.answeredAt(10 + bytes.size() + 13 + 6));
    EXPECT_EQ(ahead.answeredCount(), 0u);
}

TEST(ReadAhead, KeepsWithinItsLimits)
{
    ReadAhead ahead;
    ahead.setLimit(100);
    std::string pings;
    for (int i = 0; i < 100; ++i) {
        pings += "PING :" + std::to_string(i) + "\n";
    }
    int answered = 0;
    ahead.take(pings.data(), 60, 0, true, [&](std::string_view) { ++answered; });
    EXPECT_EQ(ahead.room(), 40u);
    char out[50];
    EXPECT_EQ(ahead.feedInto(out, sizeof out), 50u);
    EXPECT_EQ(ahead.room(), 90u);
    // A flood of PINGs: the first MaxAnswered are answered ahead, the parser answers the rest.
    ahead.take(pings.data() + 60, pings.size() - 60, 0, true,
               [&](std::string_view) { ++answered; });
    EXPECT_EQ(answered, static_cast<int>(ReadAhead::MaxAnswered));
    EXPECT_EQ(ahead.answeredCount(), ReadAhead::MaxAnswered);
    ahead.reset();
    EXPECT_TRUE(ahead.empty());
    EXPECT_EQ(ahead.answeredCount(), 0u);
}

} // namespace
} // namespace tavlo
