// Caps that change under a connection, against a scripted loopback peer: sasl withdrawn
// (CAP DEL) while the login is under way, offers and withdrawals around the login, and an
// sts port named by a later CAP NEW or list on a plain connection. The login never hangs
// and never sends the password after the withdrawal, CAP END goes out once, and a plain
// connection told to use TLS ends at once.

#include "irc/irc_parser.h"
#include "session_rig.h"
#include "support/connect_request.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<QByteArray>;
using T = IrcEventType;

// Written without CR LF because it is compared with what the peer's readLine() returns.
const QByteArray Nick = "NICK tester";
const QByteArray User = "USER tuser * 0 :Test User";
// base64 of "tuser\0tuser\0pw"
const QByteArray Credentials = "AUTHENTICATE dHVzZXIAdHVzZXIAcHc=";

/// Each event's type and parameters.
class ParamSink : public EventSink {
public:
    struct Seen {
        T type;
        QStringList params;
        QString text;
    };
    // Events may arrive on the thread that runs connect() or the receive loop while the test's
    // thread reads, so each access to the list takes the lock. The fields are stored by value and
    // do not depend on the event after the call.
    void deliver(IrcEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({event.type, event.params, event.text});
    }
    // Returns copies in the order of arrival, so a caller can index and compare them without the
    // lock while further events come in. The result is empty when no event of that type was seen.
    std::vector<Seen> of(T type) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Seen> out;
        for (const Seen& s : m_seen) {
            if (s.type == type) {
                out.push_back(s);
            }
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    // Mutable so that the const reader can lock it.
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

class SessionCapChange : public test::SessionRig {
protected:
    // The wait for the CAP answer is 20 s while the peer waits 3 s for a line. A registration that
    // goes out only because the wait ran out therefore shows up as "-" and cannot pass for an
    // answer to the list.
    void SetUp() override
    {
        test::SessionRig::SetUp();
        session.setLineHandler(&parser);
        session.setEventSink(&sink, 65001);
        session.setCapAnswerTimeout(20000);
    }

    // The sink belongs to this class and is destroyed before the session in the base, so the
    // session must let go of it here. The base is torn down first, so an event delivered meanwhile
    // still finds the sink.
    void TearDown() override
    {
        test::SessionRig::TearDown();
        session.setEventSink(nullptr, 0);
    }

    /// Connects with `request`, answers the CAP LS with `offer` (none when empty) and checks
    /// what the registration sends (`expect`); the receive loop runs afterwards.
    void registerWith(const ConnectRequest& request, const QByteArray& offer, const Lines& expect)
    {
        // The request is captured by reference. That holds even when an ASSERT below returns
        // early, because the destructor of a future from std::async blocks until connect() has
        // returned.
        auto result = std::async(std::launch::async, [&] { return session.connect(request); });
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        // With no offer the peer stays silent and the registration comes only after the CAP wait.
        // The caller has to shorten that wait first, or the 3 s per line run out before it.
        if (!offer.isEmpty()) {
            ASSERT_TRUE(peer->send(offer));
        }
        // connect() itself reads the server's lines up to this point, and the receive loop takes
        // over only after it has returned. A failed ASSERT leaves just this function, so the
        // calling test still runs on.
        EXPECT_EQ(nextLines(expect.size()), expect);
        ASSERT_EQ(result.get(), ConnectResult::Connected);
        startLoop();
    }

    // The result has `count` entries even when lines are missing, so a failed comparison shows at
    // which position a line failed to come. A count of 0 returns at once without looking at the
    // connection.
    Lines nextLines(std::size_t count, int waitMs = 3000)
    {
        Lines out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(peer->readLine(waitMs).value_or("-"));
        }
        return out;
    }

    /// A PING's PONG is the very next line: nothing else went out before it.
    void expectNothingMore(const char* why)
    {
        // This relies on the session answering lines in order. A stray line sent earlier would be
        // read in place of the PONG. The PONG also tells that the lines before the PING have been
        // handled, so the sink can be read afterwards.
        ASSERT_TRUE(peer->send("PING :over\r\n"));
        EXPECT_EQ(nextLines(1), Lines{"PONG over"}) << why;
    }

    // The session lives in the base class, so it is built before the parser that refers to it and
    // destroyed after it.
    IrcParser parser{session};
    ParamSink sink;
};

// An empty `expect` reads nothing, so by itself it does not prove silence. An unwanted answer
// surfaces in the next step that expects a line, or in the PING or close check that ends the row.
struct Step {
    QByteArray send; ///< the server's lines, CR LF each
    Lines expect;    ///< what the session sends in answer
};

TEST_F(SessionCapChange, SaslChangesDuringTheLogin)
{
    struct Case {
        const char* name;
        bool required;
        std::vector<Step> steps;      ///< after the ACK of "sasl multi-prefix", unless noAck
        std::vector<QString> outcome; ///< LoginFailed's reason, or "in" for LoggedIn
        // Chooses how the row ends: by the peer seeing the close, or by a PING that must be
        // answered on a connection still open.
        bool closedByClient = false;
        // For a row whose own steps carry the ACK, so that a withdrawal can come before the grant.
        bool noAck = false;
    };
    // The reason is "4" where sasl was withdrawn during the login, "1" where it was withdrawn
    // before the grant, and "0" where the server answered 904. In the first row the DEL already
    // brings the failure and CAP END, so the 904 after it must add neither a second outcome nor
    // another line. The row with the sts port expects an empty outcome: the connection ends
    // without a login being reported either way.
    const Case cases[] = {
        {"withdrawn while the mechanism is asked: failed, CAP END, nothing of the password",
         false,
         {{":srv CAP tester DEL :sasl\r\n", {"CAP END"}},
          {"AUTHENTICATE +\r\n:srv 904 tester :SASL authentication failed\r\n", {}}},
         {QStringLiteral("4")}},
        {"withdrawn after the credentials: a late 903 is no login",
         false,
         {{"AUTHENTICATE +\r\n", {Credentials}},
          {":srv CAP tester DEL :multi-prefix sasl\r\n", {"CAP END"}},
          {":srv 903 tester :SASL authentication successful\r\n", {}}},
         {QStringLiteral("4")}},
        {"withdrawn from a required login: the client ends the connection",
         true,
         {{":srv CAP tester DEL :sasl\r\n", {}}},
         {QStringLiteral("4")},
         true},
        {"withdrawn, then offered again: not asked for, the login stays failed",
         false,
         {{":srv CAP tester DEL :sasl\r\n", {"CAP END"}},
          {":srv CAP tester NEW :sasl=PLAIN\r\nAUTHENTICATE +\r\n", {}}},
         {QStringLiteral("4")}},
        {"another cap withdrawn: the login goes on",
         false,
         {{":srv CAP tester DEL :multi-prefix\r\n", {}},
          {"AUTHENTICATE +\r\n", {Credentials}},
          {":srv 903 tester :SASL authentication successful\r\n", {"CAP END"}}},
         {QStringLiteral("in")}},
        {"an offer during the login is asked for; CAP END waits for the outcome",
         false,
         {{":srv CAP tester NEW :away-notify sasl=PLAIN\r\n", {"CAP REQ :away-notify"}},
          {":srv CAP tester ACK :away-notify\r\n", {}},
          {"AUTHENTICATE +\r\n", {Credentials}},
          {":srv 903 tester :SASL authentication successful\r\n", {"CAP END"}}},
         {QStringLiteral("in")}},
        {"an sts port named during the login: closed, the password never sent",
         false,
         {{":srv CAP tester NEW :sts=port=6697\r\nAUTHENTICATE +\r\n", {}}},
         {},
         true},
        {"withdrawn before the grant: the grant does not count, no AUTHENTICATE",
         false,
         {{":srv CAP tester DEL :sasl\r\n:srv CAP tester ACK :sasl multi-prefix\r\n", {"CAP END"}}},
         {QStringLiteral("1")},
         false,
         true},
        {"a withdrawal of a cap never offered changes nothing",
         false,
         {{":srv CAP tester DEL :echo-message junk\r\n", {}},
          {"AUTHENTICATE +\r\n", {Credentials}},
          {":srv 904 tester :SASL authentication failed\r\n", {"CAP END"}}},
         {QStringLiteral("0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectRequest request = test::connectRequest("127.0.0.1", server.port());
        request.sasl = SaslMechanism::Plain;
        request.saslUser = "tuser";
        request.saslPassword = "pw";
        // The loopback connection is plain, and without this permission PLAIN is refused before
        // AUTHENTICATE is sent, so no row would reach the login it is about.
        request.saslWithoutTls = true;
        request.saslRequired = c.required;
        // The server offers multi-prefix first, yet the request names sasl first: the order is the
        // session's own, not the offer's.
        registerWith(request, ":srv CAP * LS :multi-prefix sasl=PLAIN\r\n",
                     {"CAP REQ :sasl multi-prefix", Nick, User});
        if (!c.noAck) {
            ASSERT_TRUE(peer->send(":srv CAP tester ACK :sasl multi-prefix\r\n"));
            EXPECT_EQ(nextLines(1), Lines{"AUTHENTICATE PLAIN"});
        }
        for (const Step& step : c.steps) {
            // Each step goes out in one write. The lines of a step can thus reach the session
            // together, such as a DEL directly followed by the ACK it overtakes.
            ASSERT_TRUE(peer->send(step.send));
            EXPECT_EQ(nextLines(step.expect.size()), step.expect);
        }
        if (c.closedByClient) {
            const bool closed = peer->waitForClose();
            EXPECT_TRUE(closed);
            if (!closed) {
                session.closeConnection(); // so that the loop ends and the next case runs
            }
            EXPECT_TRUE(loopEnds());
            // Lines sent before the close would still be readable by the peer, so getting none
            // shows that neither CAP END nor the password went out first.
            EXPECT_EQ(peer->readLine(100), std::nullopt) << "a line went out before the close";
        } else {
            expectNothingMore("a second CAP END, or the password, went out");
        }
        // Failures are collected before successes, whatever their order of arrival. That is enough
        // because each row expects at most one outcome: a second one of either kind makes the list
        // too long. value(0) gives an empty string for an event without parameters instead of
        // failing.
        std::vector<QString> outcome;
        for (const ParamSink::Seen& seen : sink.of(T::LoginFailed)) {
            outcome.push_back(seen.params.value(0));
        }
        for (std::size_t i = 0; i < sink.of(T::LoggedIn).size(); ++i) {
            outcome.push_back(QStringLiteral("in"));
        }
        EXPECT_EQ(outcome, c.outcome);
        // The order matters: closing ends the loop, the join waits for its last events, and only
        // then is the sink cleared. Otherwise an event of this row could be counted in the next.
        // Joining a thread that is not joinable would throw, hence the check.
        session.closeConnection();
        if (worker.joinable()) {
            worker.join();
        }
        sink.clear();
    }
}

TEST_F(SessionCapChange, CapsChangedAfterTheWelcomeAreReported)
{
    registerWith(test::connectRequest("127.0.0.1", server.port()),
                 ":srv CAP * LS :multi-prefix echo-message\r\n",
                 {"CAP REQ :multi-prefix echo-message", Nick, User});
    // Before the welcome a change is part of what the caps line will say.
    ASSERT_TRUE(peer->send(":srv CAP tester ACK :multi-prefix echo-message\r\n"
                           ":srv CAP tester DEL :multi-prefix\r\n"));
    // After the ACK both caps are in use and the DEL takes multi-prefix away again, so only
    // echo-message is left to be named once the welcome comes.
    EXPECT_EQ(nextLines(1), Lines{"CAP END"});
    ASSERT_TRUE(peer->send(":srv 001 tester :Welcome\r\n"
                           ":srv CAP tester NEW :away-notify\r\n"));
    // The next line is the request itself. An offer after the welcome does not bring back CAP END,
    // which went out once already.
    EXPECT_EQ(nextLines(1), Lines{"CAP REQ :away-notify"});
    ASSERT_TRUE(peer->send(":srv CAP tester ACK :away-notify\r\n"
                           ":srv CAP tester DEL :echo-message\r\n"
                           ":srv CAP tester DEL :echo-message never-granted\r\n"));
    expectNothingMore("the changes ask for nothing");
    // The PONG just read guarantees that the lines above were handled, so both lists are complete
    // here.
    const std::vector<ParamSink::Seen> inUse = sink.of(T::CapsInUse);
    ASSERT_EQ(inUse.size(), 1u);
    EXPECT_EQ(inUse[0].text, QStringLiteral("echo-message"));
    const std::vector<ParamSink::Seen> changed = sink.of(T::CapsChanged);
    // The last DEL names echo-message, which is already gone, and a cap that was never granted.
    // Neither was in use, so there is no third event.
    ASSERT_EQ(changed.size(), 2u) << "a withdrawal of nothing granted is no change";
    EXPECT_EQ(changed[0].text, QStringLiteral("echo-message away-notify"));
    // There are two parameters even when one is empty: first what was added, then what was taken
    // away. The text is the whole set after the change, which goes from "echo-message" to
    // "echo-message away-notify" and then to "away-notify".
    EXPECT_EQ(changed[0].params, (QStringList{QStringLiteral("away-notify"), QString()}));
    EXPECT_EQ(changed[1].text, QStringLiteral("away-notify"));
    EXPECT_EQ(changed[1].params, (QStringList{QString(), QStringLiteral("echo-message")}));
}

TEST_F(SessionCapChange, StsInALaterCapLineEndsThePlainConnection)
{
    struct Case {
        const char* name;
        QByteArray offer; ///< the LS answer
        Lines registration;
        QByteArray before; ///< sent before the sts line, answered by `answered`
        Lines answered;
        QByteArray sts; ///< the line naming the port, and whatever follows it in the write
        Lines last;     ///< what the session sends before it closes
    };
    // Each write goes on after the port or offers more beside it, and none of that may be
    // answered. In the first row the ACK would normally bring CAP END. In the second, away-notify
    // would bring a CAP REQ and the PING a PONG, yet only QUIT is expected.
    const Case cases[] = {
        {"a NEW during registration: closed, nothing more in the clear",
         ":srv CAP * LS :multi-prefix\r\n",
         {"CAP REQ :multi-prefix", Nick, User},
         {},
         {},
         ":srv CAP tester NEW :sts=port=6697\r\n:srv CAP tester ACK :multi-prefix\r\n"
         ":srv 001 tester :Welcome\r\n",
         {}},
        {"a NEW after the welcome: a QUIT, then closed; repeats and later lines are passed over",
         ":srv CAP * LS :multi-prefix\r\n",
         {"CAP REQ :multi-prefix", Nick, User},
         ":srv CAP tester ACK :multi-prefix\r\n:srv 001 tester :Welcome\r\n",
         {"CAP END"},
         ":srv CAP tester NEW :away-notify sts=port=6697,duration=60\r\n"
         ":srv CAP tester NEW :sts=port=6697\r\nPING :after\r\n",
         {"QUIT"}},
        {"a list that came after the wait names the port",
         {},
         {Nick, User},
         {},
         {},
         ":srv CAP * LS :multi-prefix sts=port=6697\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This row's peer gives no answer to CAP LS, so the wait has to run out before the
        // registration and the late list can follow.
        if (c.offer.isEmpty()) {
            session.setCapAnswerTimeout(200);
        }
        registerWith(test::connectRequest("127.0.0.1", server.port()), c.offer, c.registration);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(peer->send(c.before));
            EXPECT_EQ(nextLines(c.answered.size()), c.answered);
        }
        // Only the welcomes sent before the port count; one after it is passed over.
        const auto welcomes = static_cast<std::size_t>(c.before.count(" 001 "));
        ASSERT_TRUE(peer->send(c.sts));
        EXPECT_EQ(nextLines(c.last.size()), c.last);
        const bool closed = peer->waitForClose();
        EXPECT_TRUE(closed);
        if (!closed) {
            // The failure is recorded already. Closing from this side lets the loop end, so that
            // the rows after this one still run.
            session.closeConnection();
        }
        EXPECT_TRUE(loopEnds());
        EXPECT_EQ(peer->readLine(100), std::nullopt) << "a line went out after the sts port";
        // The port must still be readable after the connection has ended, since whoever connects
        // again with TLS needs it.
        EXPECT_EQ(session.stsUpgradePort(), 6697);
        EXPECT_FALSE(session.isConnected());
        // The first row expects 0 welcomes although its sts write contains a 001, the second
        // expects the 1 that came before the port, and the third has none.
        EXPECT_EQ(sink.of(T::Welcome).size(), welcomes) << "a line after the port was taken";
        // Undoes the short wait of a row with a silent peer. Left at 200 ms, a later row could
        // register by timeout and hide a missing answer.
        session.setCapAnswerTimeout(20000);
        sink.clear();
    }
}

TEST_F(SessionCapChange, LinesAfterTheStsListInTheSameWriteAreNotAnswered)
{
    // No receive loop is started in this test: the list and the lines behind it are met by
    // connect() itself.
    auto result = std::async(std::launch::async, [this] {
        return session.connect(test::connectRequest("127.0.0.1", server.port()));
    });
    peer = server.accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
    // With a single write, the PING and the welcome may already have been received when the list
    // is handled. The session has to stop between lines it already holds, not just stop reading.
    ASSERT_TRUE(peer->send(":srv CAP * LS :sts=port=6697\r\nPING :clear\r\n"
                           ":srv 001 tester :Welcome\r\n"));
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    // connect() does not switch to TLS on its own. It returns this result and leaves the new
    // connection to its caller.
    EXPECT_EQ(result.get(), ConnectResult::UpgradeToTls);
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_EQ(peer->readLine(100), std::nullopt) << "a PONG went out in the clear";
    EXPECT_TRUE(sink.of(T::Welcome).empty());
}

TEST_F(SessionCapChange, StsWithoutAPortInALaterNewIsNotFollowed)
{
    registerWith(test::connectRequest("127.0.0.1", server.port()),
                 ":srv CAP * LS :multi-prefix\r\n", {"CAP REQ :multi-prefix", Nick, User});
    // Neither NEW names a usable port, one having only a duration and the other a word instead of
    // a number. The ACK before them is handled as usual, and its CAP END is the only answer to the
    // three lines.
    ASSERT_TRUE(peer->send(":srv CAP tester ACK :multi-prefix\r\n"
                           ":srv CAP tester NEW :sts=duration=60\r\n"
                           ":srv CAP tester NEW :sts=port=junk\r\n"));
    EXPECT_EQ(nextLines(1), Lines{"CAP END"});
    // Reading the PONG first also makes sure that both sts lines were handled before the port and
    // the sink are looked at.
    expectNothingMore("the connection goes on");
    EXPECT_EQ(session.stsUpgradePort(), 0);
    EXPECT_TRUE(sink.of(T::StsPolicy).empty()) << "no policy from a plain connection";
}

} // namespace
} // namespace tavlo
