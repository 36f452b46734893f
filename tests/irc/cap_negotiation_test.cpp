/*
 * Checks capability negotiation in its normal course, then the helper functions around it. A
 * negotiation is given its wanted caps by reset() and fed one server reply at a time through
 * take(), which returns the lines to send: nothing while the list goes on, then CAP REQ, then CAP
 * END once the request is answered. The helpers hold no such state, so their tests are mostly
 * tables of inputs and expected results. They cover packing requests into lines, splitting a login
 * payload, recognising an unfinished list and reading the sts value.
 */
#include "irc/cap_negotiation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {
namespace {

using Lines = std::vector<std::string>;

// The unnamed namespace keeps this helper local, so a function of the same name in another test
// source does not clash with it.
Lines take(CapNegotiation& caps, std::vector<std::string_view> params)
{
    return caps.take(params);
}

TEST(CapNegotiationTest, ListAcrossLinesWithValuesThenRequestAndEnd)
{
    CapNegotiation caps;
    caps.reset({"multi-prefix", "sasl", "cap-notify"});
    // The star marks a list with more lines to come, so no request is made yet although sasl is
    // already known. Asking now would miss multi-prefix on the next line.
    EXPECT_TRUE(take(caps, {"LS", "*", "away-notify sasl=PLAIN,EXTERNAL"}).empty());
    EXPECT_FALSE(caps.ended());
    // The request follows the order given to reset(), not that of the offers: sasl arrived first
    // but multi-prefix leads. Values are left out of the request, and cap-notify is missing
    // because the server never offered it.
    EXPECT_EQ(take(caps, {"LS", "multi-prefix  sts=port=6697,duration=300"}),
              (Lines{"CAP REQ :multi-prefix sasl"}));
    EXPECT_EQ(caps.value("sasl"), "PLAIN,EXTERNAL");
    // Only the first equals sign separates name from value; the later ones belong to the value.
    EXPECT_EQ(caps.value("sts"), "port=6697,duration=300");
    EXPECT_TRUE(caps.isOffered("away-notify"));
    EXPECT_FALSE(caps.isOffered("cap-notify"));
    EXPECT_EQ(take(caps, {"ACK", "multi-prefix sasl"}), (Lines{"CAP END"}));
    EXPECT_TRUE(caps.ended());
    EXPECT_EQ(caps.enabled(), (Lines{"multi-prefix", "sasl"}));
}

TEST(CapNegotiationTest, NothingWantedOfferedEndsAtOnce)
{
    CapNegotiation caps;
    caps.reset({"sasl"});
    // With no request to wait for, CAP END must go out straight away, because a server holds back
    // registration until it arrives.
    EXPECT_EQ(take(caps, {"LS", "away-notify"}), (Lines{"CAP END"}));
    EXPECT_TRUE(caps.enabled().empty());
    // A later LS (asked by the user) negotiates nothing again.
    EXPECT_TRUE(take(caps, {"LS", "sasl"}).empty());
}

TEST(CapNegotiationTest, NakEndsWithoutEnabling)
{
    CapNegotiation caps;
    caps.reset({"multi-prefix"});
    EXPECT_EQ(take(caps, {"LS", "multi-prefix"}), (Lines{"CAP REQ :multi-prefix"}));
    // A refusal settles the request just as a grant does; without that the connection would wait
    // forever for CAP END.
    EXPECT_EQ(take(caps, {"NAK", "multi-prefix"}), (Lines{"CAP END"}));
    EXPECT_FALSE(caps.isEnabled("multi-prefix"));
}

TEST(CapNegotiationTest, LateNewIsRequestedAndDelWithdraws)
{
    CapNegotiation caps;
    caps.reset({"multi-prefix", "extended-join"});
    EXPECT_EQ(take(caps, {"LS", "multi-prefix"}), (Lines{"CAP REQ :multi-prefix"}));
    EXPECT_EQ(take(caps, {"ACK", "multi-prefix"}), (Lines{"CAP END"}));
    // Of three new caps only the wanted one is requested, and this works although CAP END has been
    // sent.
    EXPECT_EQ(take(caps, {"NEW", "account-notify away-notify extended-join"}),
              (Lines{"CAP REQ :extended-join"}));
    EXPECT_TRUE(take(caps, {"ACK", "extended-join"}).empty()); // END went out already
    EXPECT_TRUE(caps.isEnabled("extended-join"));
    EXPECT_TRUE(take(caps, {"DEL", "extended-join"}).empty());
    EXPECT_FALSE(caps.isEnabled("extended-join"));
    // DEL removes the offer as well as the grant, so a later NEW starts afresh.
    EXPECT_FALSE(caps.isOffered("extended-join"));
    EXPECT_TRUE(caps.isEnabled("multi-prefix"));
}

TEST(CapNegotiationTest, ResetForgetsTheLastAttempt)
{
    CapNegotiation caps;
    caps.reset({"multi-prefix"});
    take(caps, {"LS", "multi-prefix"});
    take(caps, {"ACK", "multi-prefix"});
    caps.reset({"multi-prefix"});
    EXPECT_FALSE(caps.ended());
    EXPECT_TRUE(caps.enabled().empty());
    EXPECT_FALSE(caps.isOffered("multi-prefix"));
}

// Covers missing parameters, an unfinished list, empty names and an unknown subcommand. Each reply
// gets a fresh negotiation, so nothing carries over, and none of them both offers and grants sasl.
TEST(CapNegotiationTest, HostileRepliesDoNoHarm)
{
    const std::vector<std::vector<std::string_view>> cases = {
        {},          {"LS"},       {"ACK"},          {"NEW"},          {"DEL"},
        {"LS", "*"}, {"ACK", "-"}, {"LS", "= =x ="}, {"BOGUS", "sasl"}};
    for (const auto& params : cases) {
        SCOPED_TRACE(params.size());
        CapNegotiation caps;
        caps.reset({"sasl"});
        caps.take(params);
        EXPECT_FALSE(caps.isEnabled("sasl"));
    }
}

TEST(CapRequestPackingTest, LinesFitTheLimitWithTheirLineEnd)
{
    // 40 caps of 20 bytes: "CAP REQ :" is 9, CR LF 2, each cap 20 plus a space.
    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) {
        std::string cap = "cap-" + std::to_string(i);
        // Padding brings each name to exactly 20 bytes while the number in front keeps them
        // distinct.
        cap.resize(20, 'x');
        many.push_back(cap);
    }
    const Lines lines = packCapRequests(many);
    // With 23 caps the line takes 9 + 23 * 21 - 1 + 2 = 493 bytes. One more would make 514, over
    // the limit of 512, so the remaining 17 go on the second line.
    ASSERT_EQ(lines.size(), 2u); // (512 - 11 + 1) / 21 = 23 on the first line
    std::string rejoined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size() + 2, CapLineLimit);
        ASSERT_EQ(line.rfind("CAP REQ :", 0), 0u);
        rejoined += (rejoined.empty() ? "" : " ") + line.substr(9);
    }
    EXPECT_EQ(lines[0].size() + 2, 9u + 23 * 21 - 1 + 2);
    std::string expected;
    for (const std::string& cap : many) {
        expected += (expected.empty() ? "" : " ") + cap;
    }
    // Joined again, the lines must give the input in its order, which shows that no cap was lost,
    // doubled or cut at the line break.
    EXPECT_EQ(rejoined, expected);

    struct Case {
        std::size_t capBytes;
        std::size_t lines;
    };
    // One cap exactly filling a line, one a byte too long (left out).
    for (const Case c : {Case{512 - 11, 1}, Case{512 - 10, 0}}) {
        SCOPED_TRACE(c.capBytes);
        const std::vector<std::string> one{std::string(c.capBytes, 'a')};
        // 9 + 501 + 2 is exactly 512 and gives one line; 502 bytes would make 513, and the result
        // is then no line at all instead of an empty request.
        EXPECT_EQ(packCapRequests(one).size(), c.lines);
    }
}

// A piece shorter than 400 bytes tells the server that the payload is complete. When the last
// piece is exactly 400, as for 400 and 800 bytes, a lone "+" has to follow; 401 bytes end with a
// piece of 1 and need none. An empty payload is just the "+".
TEST(AuthenticateLinesTest, PiecesOf400AndTheClosingPlus)
{
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> pieces; // each line's payload size; 0 is "+"
    };
    const Case cases[] = {
        {0, {0}}, {399, {399}}, {400, {400, 0}}, {401, {400, 1}}, {800, {400, 400, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string payload;
        for (std::size_t i = 0; i < c.bytes; ++i) {
            // The letters repeat every 26 bytes and 400 is not a multiple of that, so pieces in
            // the wrong order would not rejoin to the payload.
            payload += static_cast<char>('A' + i % 26);
        }
        const Lines lines = authenticateLines(payload);
        ASSERT_EQ(lines.size(), c.pieces.size());
        std::string rejoined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].rfind("AUTHENTICATE ", 0), 0u);
            const std::string piece = lines[i].substr(13);
            // The "+" stands for no data, so it is kept out of the rejoined payload.
            if (c.pieces[i] == 0) {
                EXPECT_EQ(piece, "+");
            } else {
                EXPECT_EQ(piece.size(), c.pieces[i]);
                rejoined += piece;
            }
        }
        EXPECT_EQ(rejoined, payload);
    }
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

// Works on raw lines, where two stars can occur: the one before LS stands in for the nick and
// means nothing here, the one after LS says that more follows. Tags and source may be present or
// absent.
TEST(CapListContinuation, OnlyAnLsLineWithTheStarGoesOn)
{
    struct Case {
        const char* line;
        bool more;
    };
    const Case cases[] = {
        {":srv CAP * LS * :multi-prefix sasl", true},
        {"@time=x :srv CAP nick LS * :a b", true},
        {"CAP * LS * :a", true},                // no source
        {":srv CAP * LS :multi-prefix", false}, // the last line
        {":srv CAP * LS * ", false},            // nothing after the star
        {":srv CAP * LIST * :a", false},        // another subcommand
        {":srv NOTICE * LS * :a", false},       // another command
        {":srv 421 * CAP :Unknown command", false},
        {"", false},
        {":srv", false},
        {"@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isCapListContinuation(c.line), c.more);
    }
}

// A field is set only if its whole value is a number in range: 65536 does not fit the port type, 0
// is refused as a port, and `66x` is not read as 66. A duration of 0 is valid and must stay
// distinct from no duration, hence the optionals. The largest 64-bit value is still accepted.
TEST(StsValue, PortAndDurationAreRead)
{
    struct Case {
        const char* value;
        std::optional<std::uint16_t> port;
        std::optional<std::uint64_t> duration;
    };
    const Case cases[] = {
        {"port=6697,duration=300", 6697, 300},
        {"duration=0", std::nullopt, 0},
        {"port=6697", 6697, std::nullopt},
        {"preload,port=7000", 7000, std::nullopt}, // a key without a value is skipped
        {"port=0", std::nullopt, std::nullopt},
        {"port=65536", std::nullopt, std::nullopt},
        {"port=66x,duration=-1", std::nullopt, std::nullopt},
        {"port=,duration=", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"duration=18446744073709551615", std::nullopt, 18446744073709551615ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const StsValue sts = parseStsValue(c.value);
        EXPECT_EQ(sts.port, c.port);
        EXPECT_EQ(sts.durationSec, c.duration);
    }
}

// The part before the first equals sign must match in full. `xsts` and `sts-x` merely contain the
// name, and in `=sts port=sts` it occurs only as a value.
TEST(CapListNames, ANameWithOrWithoutItsValue)
{
    struct Case {
        const char* list;
        bool named;
    };
    const Case cases[] = {
        {"sts=port=6697", true},  {"multi-prefix  sts", true}, {"sts=", true},
        {"xsts=port=1", false},   {"sts-x sasl", false},       {"", false},
        {"=sts port=sts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(capListNames(c.list, "sts"), c.named);
    }
}

TEST(WantedCaps, SaslOnlyForAnEntryThatLogsIn)
{
    const std::vector<std::string> login = wantedCaps(true);
    const std::vector<std::string> plain = wantedCaps(false);
    EXPECT_EQ(login.size(), std::size(RequestedCaps));
    // The lists differ by one entry, and the two searches below show that this entry is sasl.
    EXPECT_EQ(plain.size(), std::size(RequestedCaps) - 1);
    EXPECT_NE(std::find(login.begin(), login.end(), "sasl"), login.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "sasl"), plain.end());
}

} // namespace
} // namespace tavlo
