// The registration's capability negotiation against a loopback peer: what the session
// sends after its CAP LS for each kind of first answer, ACK/NEW, the caps line after the
// welcome, and the sts upgrade of a plain connection. Then the rows that read what the
// requested caps change (extended-join, userhost-in-names) on an unconnected parser.

#include "irc/irc_parser.h"
#include "irc/membership_table.h"
#include "session_rig.h"
#include "support/connect_request.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPeer;

/// The type, text and first parameter of every event.
class TextSink : public EventSink {
public:
    struct Seen {
        IrcEventType type;
        QString text;
        QString first;
        // Compares all three fields, so one EXPECT_EQ on whole lists checks the type, text and
        // parameter of each event as well as their number and order.
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    void deliver(IrcEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        // The raw text wins over the text when an event carries both. An event without parameters
        // is stored with an empty `first`, so an empty string there does not tell a missing
        // parameter from an empty one.
        m_seen.push_back({event.type, event.rawText.value_or(event.text),
                          event.params.isEmpty() ? QString() : event.params[0]});
    }
    // Hands out a copy taken under the lock, which stays unchanged while further events are
    // delivered.
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    // Takes no lock of its own, because seen() does. Locking here as well would lock a std::mutex
    // twice on one thread, which is undefined.
    std::vector<IrcEventType> types() const
    {
        std::vector<IrcEventType> out;
        for (const Seen& s : seen()) {
            out.push_back(s.type);
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

/// Long enough that a registration waiting for it shows as a missing line.
constexpr int LongCapWaitMs = 20000;
/// How long the peer waits for each expected line.
constexpr int LineWaitMs = 3000;

class SessionCaps : public test::SessionRig {
protected:
    // The long CAP wait keeps a registration that was let out by the timeout from being taken for
    // one that followed an answer. The test about silence sets a short wait of its own.
    void SetUp() override
    {
        test::SessionRig::SetUp();
        session.setLineHandler(&parser);
        session.setEventSink(&sink, 65001);
        session.setCapAnswerTimeout(LongCapWaitMs);
    }

    // The sink is destroyed before the base's session, so the session's pointer to it is cleared
    // here, after the base teardown during which events may still come.
    void TearDown() override
    {
        test::SessionRig::TearDown();
        session.setEventSink(nullptr, 0);
    }

    /// Starts connect() on its own thread and accepts the peer; the peer has read the CAP LS.
    std::future<ConnectResult> startConnect()
    {
        auto result = std::async(std::launch::async, [this] {
            return session.connect(test::connectRequest("127.0.0.1", server.port()));
        });
        peer = server.accept();
        // A gtest ASSERT cannot be used in a function that returns a value, so a missing peer is
        // only recorded here. Each caller has to ASSERT on `peer` before using it.
        EXPECT_NE(peer, nullptr);
        if (peer) {
            EXPECT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        }
        return result;
    }

    /// The next `count` lines the peer receives ("-" for each that did not come in time).
    std::vector<QByteArray> nextLines(std::size_t count)
    {
        // A missing line costs up to LineWaitMs and is entered as "-", so the lines after it keep
        // their place in the comparison.
        std::vector<QByteArray> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(peer->readLine(LineWaitMs).value_or("-"));
        }
        return out;
    }

    IrcParser parser{session};
    TextSink sink;
};

using Lines = std::vector<QByteArray>;
const QByteArray Nick = "NICK tester";
const QByteArray User = "USER tuser * 0 :Test User";

TEST_F(SessionCaps, RegistrationFollowsTheFirstAnswerToCapLs)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> answer; ///< sent one after another, with a pause between
        Lines expected;                 ///< what the session sends next
        // The complete list in order of delivery. An event that is not expected, such as one
        // showing the 421, fails the row just like a missing one.
        std::vector<IrcEventType> events;
    };
    using T = IrcEventType;
    // A line that is no CAP answer, be it a 421, a notice or a ping, also ends the wait, but
    // without CAP END. In the row with two lines, the "*" after LS announces more, so the caps of
    // both are gathered into one request. sasl is offered there and still left out, unlike in the
    // login rows further down, where the request names a mechanism. With nothing to ask for, CAP
    // END takes the place of CAP REQ, ahead of NICK and USER.
    const Case cases[] = {
        {"an old server: 421, and nothing shown",
         {":srv 421 * CAP :Unknown command"},
         {Nick, User},
         {T::Connected}},
        {"a notice first",
         {":srv NOTICE * :*** Looking up your hostname"},
         {Nick, User},
         {T::Connected, T::Notice}},
        {"a ping first", {"PING :early"}, {"PONG early", Nick, User}, {T::Connected}},
        {"the list in two lines: one request for what is handled",
         {":srv CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL",
          ":srv CAP * LS :cap-notify extended-join extended-monitor server-time"},
         {"CAP REQ :multi-prefix cap-notify extended-join server-time", Nick, User},
         {T::Connected}},
        {"nothing handled offered: the end at once",
         {":srv CAP * LS :extended-monitor draft/multiline"},
         {"CAP END", Nick, User},
         {T::Connected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<ConnectResult> result = startConnect();
        ASSERT_NE(peer, nullptr);
        for (const QByteArray& line : c.answer) {
            // A pause: the first line of a list must not pass for the whole answer.
            std::this_thread::sleep_for(200ms);
            ASSERT_TRUE(peer->send(line + "\r\n"));
        }
        EXPECT_EQ(nextLines(c.expected.size()), c.expected);
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(result.get(), ConnectResult::Connected);
        // The receive loop is not started in this test, so these events were delivered while
        // connect() ran. The notice row shows that a line which ends the wait is still passed on
        // and not swallowed.
        EXPECT_EQ(sink.types(), c.events);
        // The fixture's session is used for each row, so its connection has to be closed before
        // the next connect().
        session.closeConnection();
        EXPECT_TRUE(peer->waitForClose());
        sink.clear();
    }
}

TEST_F(SessionCaps, SilenceRegistersAfterTheWait)
{
    // A tenth of the 3 s the peer waits for each line, so the timeout has ample time to let the
    // registration out before a line counts as missing.
    session.setCapAnswerTimeout(300);
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(nextLines(2), (Lines{Nick, User}));
    EXPECT_EQ(result.get(), ConnectResult::Connected);
}

TEST_F(SessionCaps, GrantedCapsEndTheNegotiationAndAreNamedAfterTheWelcome)
{
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->send(":srv CAP * LS :cap-notify multi-prefix userhost-in-names\r\n"));
    // The offer starts with cap-notify and the request with multi-prefix: the session asks in its
    // own order, so the expected line does not follow the server's.
    EXPECT_EQ(nextLines(3),
              (Lines{"CAP REQ :multi-prefix cap-notify userhost-in-names", Nick, User}));
    ASSERT_EQ(result.get(), ConnectResult::Connected);
    // connect() returned as soon as the registration was sent. The answers to the CAP REQ are read
    // by the loop, so without it no CAP END would follow.
    startLoop();
    // One refused, then granted: the end only after both answers.
    ASSERT_TRUE(peer->send(":srv CAP tester NAK :multi-prefix cap-notify userhost-in-names\r\n"
                           ":srv CAP tester ACK :multi-prefix cap-notify\r\n"));
    // Were CAP END sent at the NAK and again at the ACK, the second one would turn up below in
    // place of the next CAP REQ.
    EXPECT_EQ(nextLines(1), Lines{"CAP END"});
    ASSERT_TRUE(peer->send(":srv 001 tester :Welcome\r\n"));
    // Late offers (a bouncer's) are asked for as well, and only those handled.
    ASSERT_TRUE(peer->send(":srv CAP tester NEW :extended-monitor away-notify extended-join\r\n"));
    // extended-monitor is dropped from the request as it was not in the set handled. Reading this
    // line also shows that the welcome before it was handled, so the sink can be read.
    EXPECT_EQ(nextLines(1), Lines{"CAP REQ :extended-join away-notify"});
    using T = IrcEventType;
    const std::vector<TextSink::Seen> seen = sink.seen();
    // These are the connection, the welcome and the caps line. The late request is not answered in
    // this test, so it adds no event.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].type, T::Welcome);
    // Only granted caps are named. userhost-in-names was refused and stays out, as do the two late
    // offers, for which no ACK has come.
    EXPECT_EQ(seen[2], (TextSink::Seen{T::CapsInUse, "multi-prefix cap-notify", QString()}));
}

TEST_F(SessionCaps, NoCapsNoCapsLine)
{
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->send(":srv 421 * CAP :Unknown command\r\n"));
    EXPECT_EQ(nextLines(2), (Lines{Nick, User}));
    ASSERT_EQ(result.get(), ConnectResult::Connected);
    startLoop();
    ASSERT_TRUE(peer->send(":srv 001 tester :Welcome\r\nPING :after\r\n"));
    // The PONG comes after the welcome was handled, so a caps line with nothing in it would
    // already be in the sink and would make the list below too long.
    EXPECT_EQ(nextLines(1), Lines{"PONG after"});
    EXPECT_EQ(sink.types(),
              (std::vector<IrcEventType>{IrcEventType::Connected, IrcEventType::Welcome}));
}

TEST_F(SessionCaps, PlainConnectionNamedAnStsPortSendsNothingMore)
{
    std::future<ConnectResult> result = startConnect();
    ASSERT_NE(peer, nullptr);
    // The sts entry stands between caps that would be asked for on their own. Its port still
    // overrides them, so not even a CAP REQ goes out.
    ASSERT_TRUE(peer->send(":srv CAP * LS :multi-prefix sts=port=6697,duration=300 sasl\r\n"));
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), ConnectResult::UpgradeToTls);
    // The port is taken from the middle of "port=6697,duration=300", where it ends at the comma.
    EXPECT_EQ(session.stsUpgradePort(), 6697);
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_EQ(peer->readLine(100), std::nullopt) << "a line went out in the clear";
}

TEST_F(SessionCaps, SaslLoginOutcomes)
{
    struct Step {
        QByteArray send; ///< the server's lines, CR LF each
        Lines expect;    ///< what the session sends in answer
    };
    struct Case {
        const char* name;
        SaslMechanism mechanism;
        bool withoutTls;
        bool required;
        QByteArray password;
        // The first step must contain the answer to CAP LS and end with the registration lines,
        // because connect() returns only after those are sent.
        std::vector<Step> steps;
        IrcEventType outcome;
        // For a login this is the account: the one named by a 900, or the user name from the
        // request when no 900 came, hence "alice" in one row and "tuser" in others. For a failure
        // it is the server's wording, and empty when the client itself gave up.
        QString outcomeText;
        QString failure; ///< LoginFailed's first parameter
        // Set where a required login fails. The connection is then ended without CAP END, so that
        // the registration is never completed without the login.
        bool closedByClient = false;
    };
    using T = IrcEventType;
    const QByteArray offer = ":srv CAP * LS :multi-prefix sasl=PLAIN,EXTERNAL\r\n";
    const Lines asked{"CAP REQ :sasl multi-prefix", Nick, User};
    const QByteArray ack = ":srv CAP tester ACK :sasl multi-prefix\r\n";
    // base64 of "tuser\0tuser\0pw"
    const QByteArray credentials = "AUTHENTICATE dHVzZXIAdHVzZXIAcHc=";
    // 296 bytes of password make the 300 bytes that are exactly one 400-byte piece.
    const QByteArray longPassword(300 - 12, 'p');
    // The prefix is "tuser" and a NUL, twice, which makes 12 bytes. Together with the 288 bytes of
    // the password that is 300, and base64 turns each 3 bytes into 4 characters, which gives
    // exactly 400. The length is passed explicitly because a plain C string would end at the first
    // NUL.
    const QByteArray longPiece =
        "AUTHENTICATE " + QByteArray("tuser\0tuser\0", 12).append(longPassword).toBase64();
    // The failure codes are "0" when the server refused, "1" when there was no sasl to use, "2"
    // when the mechanism was not offered and "3" when PLAIN was not permitted without TLS. With
    // sasl=EXTERNAL offered to a PLAIN login, sasl is still requested and the mismatch is reported
    // only after the ACK. A 900 alone decides nothing: followed by 904 it is a failure, and the
    // 906 behind that brings no second CAP END. A full piece of 400 needs the "+" line after it,
    // as otherwise the server could not tell that the response is complete.
    const Case cases[] = {
        {"PLAIN accepted: only 903 is success",
         SaslMechanism::Plain,
         true,
         false,
         "pw",
         {{offer, asked},
          {ack, {"AUTHENTICATE PLAIN"}},
          {"AUTHENTICATE +\r\n", {credentials}},
          {":srv 900 tester tester!u@h alice :You are now logged in as alice\r\n"
           ":srv 903 tester :SASL authentication successful\r\n",
           {"CAP END"}}},
         T::LoggedIn,
         "alice",
         {}},
        {"a piece of exactly 400 bytes is followed by an empty one",
         SaslMechanism::Plain,
         true,
         false,
         longPassword,
         {{offer, asked},
          {ack, {"AUTHENTICATE PLAIN"}},
          {"AUTHENTICATE +\r\n", {longPiece, "AUTHENTICATE +"}},
          {":srv 903 tester :SASL authentication successful\r\n", {"CAP END"}}},
         T::LoggedIn,
         "tuser",
         {}},
        {"900 then 904 is a failure, in the server's words",
         SaslMechanism::Plain,
         true,
         false,
         "pw",
         {{offer, asked},
          {ack, {"AUTHENTICATE PLAIN"}},
          {"AUTHENTICATE +\r\n", {credentials}},
          {":srv 900 tester tester!u@h alice :You are now logged in as alice\r\n"
           ":srv 904 tester :SASL authentication failed\r\n"
           ":srv 906 tester :SASL authentication aborted\r\n",
           {"CAP END"}}},
         T::LoginFailed,
         "SASL authentication failed",
         "0"},
        {"EXTERNAL sends an empty response",
         SaslMechanism::External,
         false,
         false,
         {},
         {{offer, asked},
          {ack, {"AUTHENTICATE EXTERNAL"}},
          {"AUTHENTICATE +\r\n", {"AUTHENTICATE +"}},
          {":srv 903 tester :SASL authentication successful\r\n", {"CAP END"}}},
         T::LoggedIn,
         "tuser",
         {}},
        {"PLAIN without TLS is refused before anything is sent",
         SaslMechanism::Plain,
         false,
         false,
         "pw",
         {{offer, asked}, {ack, {"CAP END"}}},
         T::LoginFailed,
         {},
         "3"},
        {"the mechanism is not offered",
         SaslMechanism::Plain,
         true,
         false,
         "pw",
         {{":srv CAP * LS :sasl=EXTERNAL\r\n", {"CAP REQ :sasl", Nick, User}},
          {":srv CAP tester ACK :sasl\r\n", {"CAP END"}}},
         T::LoginFailed,
         {},
         "2"},
        {"no sasl offered",
         SaslMechanism::Plain,
         true,
         false,
         "pw",
         {{":srv CAP * LS :multi-prefix\r\n", {"CAP REQ :multi-prefix", Nick, User}},
          {":srv CAP tester ACK :multi-prefix\r\n", {"CAP END"}}},
         T::LoginFailed,
         {},
         "1"},
        {"a server that knows no CAP: no login, no CAP END",
         SaslMechanism::Plain,
         true,
         false,
         "pw",
         {{":srv 421 * CAP :Unknown command\r\n", {Nick, User}}},
         T::LoginFailed,
         {},
         "1"},
        {"required and refused: the client ends the connection",
         SaslMechanism::Plain,
         true,
         true,
         "pw",
         {{offer, asked},
          {ack, {"AUTHENTICATE PLAIN"}},
          {"AUTHENTICATE +\r\n", {credentials}},
          {":srv 904 tester :SASL authentication failed\r\n", {}}},
         T::LoginFailed,
         "SASL authentication failed",
         "0",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectRequest request = test::connectRequest("127.0.0.1", server.port());
        request.sasl = c.mechanism;
        request.saslUser = "tuser";
        request.saslPassword = c.password;
        request.saslWithoutTls = c.withoutTls;
        request.saslRequired = c.required;
        // The request is captured by reference and declared before the future, so it is destroyed
        // after it. Since that future's destructor waits for connect(), the request outlives its
        // use even when an ASSERT ends the test.
        auto result = std::async(std::launch::async, [&] { return session.connect(request); });
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        // The first step's answer lets the registration out: connect() returns, and the
        // receive loop takes the rest.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(peer->send(c.steps[i].send));
            EXPECT_EQ(nextLines(c.steps[i].expect.size()), c.steps[i].expect);
            // get() may be called only once on a future, so the result is taken with the first
            // step. The loop has to run from here on, because the later steps are answered by it
            // and no longer by connect().
            if (i == 0) {
                ASSERT_EQ(result.get(), ConnectResult::Connected);
                startLoop();
            }
        }
        // A closed connection cannot answer a PING, so the end is seen from both sides instead:
        // the peer notices the close and the receive loop finishes.
        if (c.closedByClient) {
            EXPECT_TRUE(peer->waitForClose());
            EXPECT_TRUE(loopEnds());
        } else {
            // Nothing after the outcome but what the test sends for.
            ASSERT_TRUE(peer->send("PING :over\r\n"));
            EXPECT_EQ(nextLines(1), Lines{"PONG over"});
        }
        // Connection, notice and caps events are left aside here. Comparing the whole filtered
        // list makes a row fail when no outcome, two outcomes, or both a login and a failure were
        // reported.
        std::vector<TextSink::Seen> outcomes;
        for (const TextSink::Seen& seen : sink.seen()) {
            if (seen.type == T::LoggedIn || seen.type == T::LoginFailed) {
                outcomes.push_back(seen);
            }
        }
        EXPECT_EQ(outcomes, (std::vector<TextSink::Seen>{{c.outcome, c.outcomeText, c.failure}}));
        // The connection is closed and the loop joined before the sink is cleared, so a late event
        // cannot slip into the next row and `worker` is free for its startLoop().
        session.closeConnection();
        if (worker.joinable()) {
            worker.join();
        }
        sink.clear();
    }
}

// ---- the rows of the requested caps ----

struct ParserRig {
    // Members are built in the order declared. The session takes the counters and the parser takes
    // the session, so moving one of them up would hand out something not yet constructed.
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    TextSink sink;

    ParserRig() { session.setEventSink(&sink, 65001); }
    // The sink is the last member and therefore the first to be destroyed. The destructor body
    // runs before that, so the session drops its pointer while the sink still exists.
    ~ParserRig() { session.setEventSink(nullptr, 0); }

    void feed(std::string line)
    {
        // The parser is given a buffer with a real NUL at its end and a length that does not count
        // it. The line is taken by value so that it can be extended here without touching the
        // caller's string.
        line.push_back('\0');
        parser.handleLine(line.data(), line.size() - 1);
    }
};

TEST(CapRows, JoinListsTheChannelWhateverFollowsIt)
{
    struct Case {
        const char* line;
        const char* channel;
    };
    // With extended-join the last parameter is the real name, so a parser that took the trailing
    // part for the channel would list "Bob Real". The channel is the first parameter in each form,
    // with or without a colon, and tags before the prefix do not shift it.
    const Case cases[] = {
        {":bob!b@h JOIN #chan", "#chan"},
        {":bob!b@h JOIN :#chan", "#chan"},
        {":bob!b@h JOIN #chan bobacct :Bob Real", "#chan"},  // extended-join
        {":bob!b@h JOIN #chan * :Bob Real", "#chan"},        // extended-join, no account
        {"@time=x :bob!b@h JOIN #chan acct :Real", "#chan"}, // tags as well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new rig for each row, so the "bob" of an earlier row cannot satisfy the expectation.
        ParserRig rig;
        rig.parser.members().create(); // as the first names reply does
        rig.feed(c.line);
        EXPECT_EQ(rig.parser.members().entries(),
                  (std::vector<MemberEntry>{{"bob", c.channel, 0}}));
        // One JOIN gives one event, so the account and the real name must not produce another.
        // This also guards the index used below.
        ASSERT_EQ(rig.sink.seen().size(), 1u);
        EXPECT_EQ(rig.sink.seen()[0].first, QString::fromLatin1(c.channel));
    }
}

TEST(CapRows, NamesWithUserAndHostListTheNickAndKeepTheHost)
{
    ParserRig rig;
    // Comes before the names because it tells which sign stands for which mode: "@" for o and "+"
    // for v.
    rig.feed(":srv 005 me PREFIX=(ov)@+ :are supported");
    // Four forms in one reply: two signs with a host, a host alone, a bare nick, and a sign
    // without a host. The signs are stripped one after another, and the nick ends at the "!".
    rig.feed(":srv 353 me = #c :@+alice!al@host.one bob!b@h2 carol +dave");
    const std::vector<MemberEntry> entries = rig.parser.members().entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].nick, "alice");
    // Both signs count, not just the highest one, so the flags are combined with a bitwise or.
    EXPECT_EQ(entries[0].flags, MemberOperator | MemberVoice);
    EXPECT_EQ(entries[1].nick, "bob");
    EXPECT_EQ(entries[2].nick, "carol");
    EXPECT_EQ(entries[3].nick, "dave");
    EXPECT_EQ(entries[3].flags, MemberVoice);
    EXPECT_EQ(rig.parser.members().userHostOf("alice"), "al@host.one");
    EXPECT_EQ(rig.parser.members().userHostOf("bob"), "b@h2");
    // A listed nick without a known host and a nick that is not listed give the same empty answer,
    // so this call cannot be used to find out whether someone is in the channel.
    EXPECT_EQ(rig.parser.members().userHostOf("carol"), "");
    EXPECT_EQ(rig.parser.members().userHostOf("nobody"), "");
}

} // namespace
} // namespace tavlo
