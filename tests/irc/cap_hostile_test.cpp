// Capability replies as a hostile or broken server sends them: grants of caps never asked
// for, refusals of everything, floods of offers and withdrawals. Whatever comes, the state
// stays small, only requested caps count as granted and CAP END goes out exactly once.

#include "irc/cap_negotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavlo {
namespace {

using Lines = std::vector<std::string>;

// Gives a braced list of parameters a vector that lives for the whole call, so the tests can write
// replies inline.
Lines take(CapNegotiation& caps, std::vector<std::string_view> params)
{
    return caps.take(params);
}

/// A negotiation with the client's own caps, after the one-line LS `offer`.
CapNegotiation afterList(std::string_view offer)
{
    // The list is made without sasl. The lines that the LS asks for are dropped here, so callers
    // collect only what later replies cause.
    CapNegotiation caps;
    caps.reset(wantedCaps(false));
    caps.take(std::vector<std::string_view>{"LS", offer});
    return caps;
}

// Each case starts with a request for multi-prefix outstanding. Only an answer that names
// multi-prefix settles it: in the first case the ACK lists three other caps, so nothing is enabled
// and no CAP END is expected. With `ACK :echo-message multi-prefix sasl` one name of three counts
// and the negotiation ends.
TEST(CapHostileTest, OnlyRequestedCapsAreGranted)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string_view>> replies; ///< after "LS :multi-prefix"
        Lines enabled;
        Lines sent; ///< every line the replies asked for, in order
    };
    const Case cases[] = {
        {"a grant of caps never requested", {{"ACK", "echo-message sasl batch"}}, {}, {}},
        {"a grant naming the requested one among others",
         {{"ACK", "echo-message multi-prefix sasl"}},
         {"multi-prefix"},
         {"CAP END"}},
        {"an unasked grant before the real answer does not end the negotiation early",
         {{"ACK", "echo-message"}, {"ACK", "multi-prefix"}},
         {"multi-prefix"},
         {"CAP END"}},
        {"an unasked refusal before the real answer does not end it either",
         {{"NAK", "chghost"}, {"NAK", "multi-prefix"}},
         {},
         {"CAP END"}},
        {"a refusal of everything ends without caps",
         {{"NAK", "*"}, {"NAK", "multi-prefix"}},
         {},
         {"CAP END"}},
        {"an unasked withdrawal of a cap never granted changes nothing",
         {{"ACK", "-sasl"}, {"ACK", "multi-prefix"}},
         {"multi-prefix"},
         {"CAP END"}},
        {"a second grant of the same cap keeps one entry",
         {{"ACK", "multi-prefix multi-prefix"}, {"ACK", "multi-prefix"}},
         {"multi-prefix"},
         {"CAP END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapNegotiation caps = afterList("multi-prefix away-notify");
        Lines sent;
        // Lines from all replies of a case are gathered in one list, so a second CAP END would
        // show up as an extra entry.
        for (const auto& reply : c.replies) {
            for (std::string& line : caps.take(reply)) {
                sent.push_back(std::move(line));
            }
        }
        EXPECT_EQ(caps.enabled(), c.enabled);
        EXPECT_EQ(sent, c.sent);
        // These two are named by some of the grants but were never requested, so they must stay
        // off in all cases.
        EXPECT_FALSE(caps.isEnabled("echo-message"));
        EXPECT_FALSE(caps.isEnabled("sasl"));
    }
}

// A cap is asked for only when it is neither granted nor waiting for an answer. Here the LS puts
// multi-prefix and cap-notify in a first request, and the first NEW adds a second one for
// extended-join alone; the other 999 find all names pending.
TEST(CapHostileTest, RepeatedOffersAskOnceWhileTheAnswerIsDue)
{
    CapNegotiation caps = afterList("multi-prefix cap-notify");
    ASSERT_TRUE(caps.ended() == false);
    // The server repeats the offer a thousand times before it answers the request.
    std::size_t requests = 0;
    for (int i = 0; i < 1000; ++i) {
        requests += take(caps, {"NEW", "multi-prefix extended-join"}).size();
    }
    EXPECT_EQ(requests, 1u) << "one request for extended-join, none again for multi-prefix";
    // Two requests are open, so this answer alone must not end the negotiation. CAP END waits for
    // the ACK of extended-join as well.
    EXPECT_EQ(take(caps, {"ACK", "multi-prefix cap-notify"}), Lines{});
    EXPECT_EQ(take(caps, {"ACK", "extended-join"}), (Lines{"CAP END"}));
    // Granted caps offered again are not asked for again; withdrawn ones may be.
    EXPECT_EQ(take(caps, {"NEW", "multi-prefix extended-join"}), Lines{});
    EXPECT_EQ(take(caps, {"DEL", "extended-join"}), Lines{});
    EXPECT_FALSE(caps.isEnabled("extended-join"));
    // The DEL cleared the grant, so the cap counts as new again. Requests still go out after CAP
    // END; only the end itself is not repeated.
    EXPECT_EQ(take(caps, {"NEW", "extended-join"}), (Lines{"CAP REQ :extended-join"}));
}

// A withdrawal must also reach a request that is still unanswered. In the first case DEL takes
// sasl out, so the later `ACK :sasl multi-prefix` enables multi-prefix alone. If NEW brings sasl
// back before the ACK, the request already sent serves for it: no second CAP REQ is expected and
// the grant counts. In the last case the new request comes after CAP END, so its ACK sends
// nothing.
TEST(CapHostileTest, WithdrawalsWhileTheRequestIsUnanswered)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string_view>> replies; ///< after "LS :sasl multi-prefix"
        Lines enabled;
        Lines sent;
    };
    const Case cases[] = {
        {"a grant of a cap withdrawn since the request does not count",
         {{"DEL", "sasl"}, {"ACK", "sasl multi-prefix"}},
         {"multi-prefix"},
         {"CAP END"}},
        {"withdrawn and offered again before the grant: it counts",
         {{"DEL", "sasl"}, {"NEW", "sasl"}, {"ACK", "sasl multi-prefix"}},
         {"sasl", "multi-prefix"},
         {"CAP END"}},
        {"a withdrawal of caps never offered or granted changes nothing",
         {{"DEL", "echo-message junk"}, {"DEL", ""}, {"ACK", "sasl multi-prefix"}},
         {"sasl", "multi-prefix"},
         {"CAP END"}},
        {"a withdrawal naming a value withdraws the cap all the same",
         {{"ACK", "sasl multi-prefix"}, {"DEL", "sasl=PLAIN"}},
         {"multi-prefix"},
         {"CAP END"}},
        {"a withdrawal after the grant, then a new offer: asked for again, ended once",
         {{"ACK", "sasl multi-prefix"},
          {"DEL", "multi-prefix"},
          {"NEW", "multi-prefix"},
          {"ACK", "multi-prefix"}},
         {"sasl", "multi-prefix"},
         {"CAP END", "CAP REQ :multi-prefix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapNegotiation caps;
        caps.reset(wantedCaps(true));
        // Checked before the replies because each case relies on both caps being in one
        // outstanding request.
        ASSERT_EQ(take(caps, {"LS", "sasl multi-prefix"}), (Lines{"CAP REQ :sasl multi-prefix"}));
        Lines sent;
        for (const auto& reply : c.replies) {
            for (std::string& line : caps.take(reply)) {
                sent.push_back(std::move(line));
            }
        }
        EXPECT_EQ(caps.enabled(), c.enabled);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(CapHostileTest, ACapNoLongerWantedIsNotAskedForAgainAndTheEndGoesOutOnce)
{
    CapNegotiation caps;
    caps.reset(wantedCaps(true));
    take(caps, {"LS", "sasl multi-prefix"});
    EXPECT_EQ(take(caps, {"ACK", "sasl multi-prefix"}), Lines{"CAP END"});
    // take() has already returned the CAP END line, yet the first claim succeeds: returning the
    // line and claiming the right to send it are separate steps, and only the claim is used up.
    EXPECT_TRUE(caps.claimEnd());
    EXPECT_FALSE(caps.claimEnd()) << "a second CAP END";
    // sasl is dropped from the wanted list before it is withdrawn and offered anew. The NEW then
    // leads to no request for two different reasons: sasl is no longer wanted, and multi-prefix is
    // still enabled.
    caps.stopWanting("sasl");
    take(caps, {"DEL", "sasl"});
    EXPECT_EQ(take(caps, {"NEW", "sasl=PLAIN multi-prefix"}), Lines{});
    EXPECT_FALSE(caps.isEnabled("sasl"));
    EXPECT_TRUE(caps.isOffered("sasl")) << "still known as offered";
    // reset() renews the claim at once; no LS or ACK is needed before claimEnd() can succeed.
    caps.reset(wantedCaps(true));
    EXPECT_TRUE(caps.claimEnd()) << "each connection has its own";
}

TEST(CapHostileTest, EndlessOffersStayBounded)
{
    CapNegotiation caps;
    caps.reset(wantedCaps(false));
    // An endless list: far more distinct names than any server has, each line near 512 bytes.
    std::string line;
    int n = 0;
    for (int i = 0; i < 400; ++i) {
        line.clear();
        // The line stops growing at 480 bytes or a little more. A token with a five-digit number
        // takes 12 bytes, so a line holds at least 40 names and the 400 lines bring 16,000 or
        // more.
        while (line.size() < 480) {
            line += "junk" + std::to_string(n++) + "=v ";
        }
        ASSERT_TRUE(take(caps, {"LS", "*", line}).empty());
    }
    EXPECT_TRUE(caps.isOffered("junk0"));
    // The first name is kept and the last is not, so once the store is full new unknown names are
    // dropped and old ones stay.
    EXPECT_FALSE(caps.isOffered("junk" + std::to_string(n - 1))) << "every offer was kept";
    // What the client handles, and sts, still count when the list finally ends.
    EXPECT_EQ(take(caps, {"LS", "multi-prefix sts=port=6697"}), (Lines{"CAP REQ :multi-prefix"}));
    EXPECT_EQ(caps.value("sts"), "port=6697");
    // So do floods of late offers and withdrawals.
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "late" + std::to_string(i);
        take(caps, {"NEW", name});
        // Only even numbers are withdrawn, which would leave 10,000 names if nothing limited them.
        // late19999 is odd and never withdrawn, so its absence below comes from the limit and not
        // from a DEL.
        if (i % 2 == 0) {
            take(caps, {"DEL", name});
        }
    }
    EXPECT_FALSE(caps.isOffered("late19999"));
    EXPECT_EQ(take(caps, {"NEW", "extended-join"}), (Lines{"CAP REQ :extended-join"}));
}

TEST(CapHostileTest, JunkBytesInCapNamesAreNeverGranted)
{
    // The length is given because a plain literal would stop at the NUL: 12 bytes of name, the NUL
    // and 4 more make 17.
    const std::string nul("multi-prefix\0evil", 17);
    const std::vector<std::string> lists = {
        nul, "\x01\x02\x03 \xff\xfe", "=", "==== =x", "-", "-multi-prefix", "multi-prefix=\x07",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        CapNegotiation caps = afterList(list);
        // The same bytes serve as offer and as grant, so a name that slipped through the offer
        // would be granted here. The last list is a real name with a junk value, which is why
        // multi-prefix is allowed in the loop; an empty result passes too.
        take(caps, {"ACK", list});
        for (const std::string& cap : caps.enabled()) {
            EXPECT_EQ(cap, "multi-prefix");
        }
    }
}

} // namespace
} // namespace tavlo
