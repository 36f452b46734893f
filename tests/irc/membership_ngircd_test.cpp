// The membership table kept from a real server's lines: ngircd on 127.0.0.1, our session and
// parser on a receiving thread, other users played by raw clients. The test thread reads the
// table while the receiving thread runs, as the users list does.

#include "irc/event_conversion.h"
#include "irc/irc_parser.h"
#include "support/line_client.h"
#include "support/ngircd_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

// Copies of the event fields the tests look at, so that the test thread can read them after
// deliver has returned.
struct Seen {
    IrcEventType type;
    QString nick, target, text;
};

/// Keeps every event on the receiving thread; the test thread waits for them.
class WaitingSink : public EventSink {
public:
    // Runs on the receiving thread. The lock covers only the append and the wake-up, so a waiting
    // test holds up the parser just for the length of a scan.
    void deliver(IrcEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({event.type, event.nick, event.target, event.text});
        m_changed.notify_all();
    }

    /// Waits for an event of `type` whose text contains `part`, after those already taken.
    bool waitFor(IrcEventType type, const QString& part, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(m_mutex);
        // The condition runs with the mutex held and resumes at m_next. Events that do not match
        // are passed over for good, so waits must be written in the order the events arrive:
        // waiting for a Pong first would lose a Kick that came before it.
        return m_changed.wait_for(lock, limit, [&] {
            for (; m_next < m_seen.size(); ++m_next) {
                const Seen& e = m_seen[m_next];
                // An empty part matches any text, which is how SetUp waits for the Welcome.
                if (e.type == type && e.text.contains(part)) {
                    ++m_next;
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<Seen> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    // Index of the first event not yet taken; it only grows, so one event cannot satisfy two
    // waits.
    std::size_t m_next = 0;
};

class MembershipAgainstNgircd : public ::testing::Test {
protected:
    // Sink and parser are attached before connecting, so no line can arrive without them. The
    // receiving thread starts only once connected, and the Welcome is awaited so that each test
    // begins registered.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isRunning()) << m_server.log();
        m_session.setEventSink(&m_sink, 65001);
        m_session.setLineHandler(&m_parser);
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = m_server.port();
        request.nick = "tav";
        request.user = "tav";
        request.fullName = "Tavlo Test";
        ASSERT_EQ(m_session.connect(request), ConnectResult::Connected);
        m_receiver = std::thread([this] { m_session.runReceiveLoop(); });
        ASSERT_TRUE(m_sink.waitFor(IrcEventType::Welcome, {}));
    }

    void TearDown() override
    {
        m_session.closeConnection();
        // TearDown also runs when SetUp failed before starting the thread, and joining a thread
        // that was not started would throw.
        if (m_receiver.joinable()) {
            m_receiver.join();
        }
        // The sink is declared after the session and so destroyed before it; detaching it keeps
        // the session from holding a dead pointer.
        m_session.setEventSink(nullptr, 0);
    }

    /// Returns once every line the server sent before our PING has been parsed.
    void sync()
    {
        // A new token for each call ties the awaited Pong to this PING and not to an earlier one.
        const QByteArray token = "sync" + QByteArray::number(++m_syncs);
        m_session.sendCommand("PING :%s", {token});
        ASSERT_TRUE(m_sink.waitFor(IrcEventType::Pong, QString::fromLatin1(token)));
    }

    /// The channel's members with prefixes, sorted (the server lists names in its own order).
    QStringList members(const char* channel)
    {
        QStringList out;
        // 65001 is the UTF-8 code page, and true asks for the prefixes. Sorting goes by character
        // code, so + comes before @ and @ before letters.
        m_parser.members().membersOfChannel(channel, 65001, true, out);
        out.sort();
        return out;
    }

    // Returns once the server has ended the names list for this client, so its join is complete on
    // the server. Our own session may not have parsed that join yet, hence the sync() after it. A
    // failed ASSERT leaves only this helper, not the calling test.
    static void join(test::LineClient& client, const char* nick)
    {
        ASSERT_TRUE(client.registerAs(nick));
        ASSERT_TRUE(client.send("JOIN #room"));
        ASSERT_TRUE(client.waitFor(std::string(" 366 ") + nick + " #room"));
    }

    test::NgircdServer m_server;
    TrafficCounters m_counters;
    // The declaration order matters: the session is built from the counters and the parser from
    // the session.
    IrcSession m_session{m_counters};
    IrcParser m_parser{m_session};
    WaitingSink m_sink;
    std::thread m_receiver;
    int m_syncs = 0;
};

TEST_F(MembershipAgainstNgircd, FollowsJoinsModesNicksPartsKicksAndQuits)
{
    test::LineClient bob;
    ASSERT_TRUE(bob.connectPlain(m_server.port()));
    // Bob must join first: whoever creates the channel becomes its operator, which the expected
    // "@bob" and his later MODE depend on.
    join(bob, "bob");

    m_session.sendCommand("JOIN %s", {"#room"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::NamesEnd, QStringLiteral("#room")));
    EXPECT_EQ(members("#room"), (QStringList{"@bob", "tav"}));
    EXPECT_EQ(members("#ROOM"), (QStringList{"@bob", "tav"})) << "found ignoring case";

    test::LineClient carol;
    ASSERT_TRUE(carol.connectPlain(m_server.port()));
    join(carol, "carol");
    sync();
    EXPECT_EQ(members("#room"), (QStringList{"@bob", "carol", "tav"}));

    // The signs switch within one mode string and each letter takes the next name: tav gains
    // operator, bob loses it, carol gains voice.
    ASSERT_TRUE(bob.send("MODE #room +o-o+v tav bob carol"));
    ASSERT_TRUE(bob.waitFor("MODE #room"));
    sync();
    EXPECT_EQ(members("#room"), (QStringList{"+carol", "@tav", "bob"}));

    ASSERT_TRUE(carol.send("NICK carol2"));
    ASSERT_TRUE(carol.waitFor("NICK :?carol2"));
    sync();
    EXPECT_EQ(members("#room"), (QStringList{"+carol2", "@tav", "bob"}));
    QStringList channels;
    m_parser.members().channelsOfNick("carol2", 65001, channels);
    EXPECT_EQ(channels, QStringList{"#room"});

    ASSERT_TRUE(bob.send("PART #room :later"));
    ASSERT_TRUE(bob.waitFor("PART #room"));
    sync();
    EXPECT_EQ(members("#room"), (QStringList{"+carol2", "@tav"}));

    // Works only because the MODE above made tav an operator.
    m_session.sendCommand("KICK #room carol2 :%s", {"out"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::Kick, QStringLiteral("carol2")));
    sync();
    EXPECT_EQ(members("#room"), QStringList{"@tav"});

    test::LineClient dave;
    ASSERT_TRUE(dave.connectPlain(m_server.port()));
    join(dave, "dave");
    sync();
    EXPECT_EQ(members("#room"), (QStringList{"@tav", "dave"}));
    ASSERT_TRUE(dave.send("QUIT :gone fishing"));
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::ChannelQuit, QStringLiteral("gone fishing")));
    sync();
    EXPECT_EQ(members("#room"), QStringList{"@tav"});

    // Our own part must take every row of the channel, since the server tells us nothing more
    // about who is in it.
    m_session.sendCommand("PART %s", {"#room"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::Part, QStringLiteral("#room")));
    sync();
    EXPECT_TRUE(members("#room").isEmpty());
    EXPECT_FALSE(m_parser.members().exists()) << "the last row went";
}

TEST_F(MembershipAgainstNgircd, OwnNickChangesFollowTheServer)
{
    // Two channels, so that a single NICK line has to rename two rows. Waiting for each names list
    // in turn also fixes the row order that the unsorted check below expects.
    m_session.sendCommand("JOIN %s", {"#a"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::NamesEnd, QStringLiteral("#a")));
    m_session.sendCommand("JOIN %s", {"#b"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::NamesEnd, QStringLiteral("#b")));
    m_session.sendCommand("NICK %s", {"tav2"});
    ASSERT_TRUE(m_sink.waitFor(IrcEventType::NickChange, QStringLiteral("tav2")));
    EXPECT_EQ(m_session.ownNick(), "tav2");
    QStringList channels;
    m_parser.members().channelsOfNick("tav2", 65001, channels);
    EXPECT_EQ(channels, (QStringList{"#a", "#b"}));
    // Queries append to the list they are given, so the first answer has to go.
    channels.clear();
    m_parser.members().channelsOfNick("tav", 65001, channels);
    EXPECT_TRUE(channels.isEmpty());
}

} // namespace
} // namespace tavlo
