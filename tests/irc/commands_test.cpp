// The outgoing commands: the exact bytes each one puts on the wire, their results, the
// registration sequence, and the safe form of every line.

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace tavlo {
namespace {

using test::EventRecorder;
using test::LoopbackPeer;
using test::LoopbackServer;

QByteArray format(const char* pattern, std::initializer_list<QByteArrayView> arguments,
                  std::uint32_t codePage = 65001)
{
    char line[IrcSession::FormatBufferSize];
    const std::size_t length = formatCommandLine(line, pattern, arguments, codePage);
    EXPECT_LE(length, IrcSession::FormatBufferSize);
    return QByteArray(line, static_cast<qsizetype>(length));
}

TEST(CommandFormat, CutsEachArgumentAtItsFirstLineBreakOrZero)
{
    struct Case {
        const char* name;
        QByteArray argument;
        QByteArray kept;
    };
    const Case cases[] = {
        {"plain", "hello", "hello"},
        {"CR LF smuggles a second command", "hi\r\nQUIT :gone", "hi"},
        {"bare LF", "hi\nJOIN #evil", "hi"},
        {"bare CR", "hi\rKICK #c x", "hi"},
        {"NUL", QByteArray("hi\0PART #c", 10), "hi"},
        {"break at the start", "\r\nQUIT", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format("PRIVMSG #c :%s", {c.argument}), "PRIVMSG #c :" + c.kept + "\r\n");
        // Every argument, not only the last one.
        EXPECT_EQ(format("PRIVMSG %s :x", {c.argument}), "PRIVMSG " + c.kept + " :x\r\n");
    }
}

TEST(CommandFormat, PercentSignsAndMissingArguments)
{
    EXPECT_EQ(format("MODE %s %s", {"#c", "+o%s"}), QByteArray("MODE #c +o%s\r\n"));
    EXPECT_EQ(format("100%% %s", {"done"}), QByteArray("100% done\r\n"));
    EXPECT_EQ(format("TOPIC %s :%s", {"#c"}), QByteArray("TOPIC #c :\r\n"));
    EXPECT_EQ(format("trailing %", {}), QByteArray("trailing %\r\n"));
}

TEST(CommandFormat, AnOverlongLineIsCutAtACharacterBoundary)
{
    constexpr std::size_t Room = IrcSession::FormatBufferSize - 2;
    const QByteArray head = "PRIVMSG #c :"; // 12 bytes
    struct Case {
        const char* name;
        std::uint32_t codePage;
        QByteArray unit;     ///< one character, repeated past the end
        std::size_t padding; ///< ASCII bytes before the repeats, to move the boundary
        std::size_t expectedLength;
    };
    // 2034 bytes of text fit after the 12-byte head.
    const Case cases[] = {
        {"ASCII", 65001, "a", 0, Room},
        {"UTF-8 two-byte, boundary falls inside", 65001, "\xC3\xA9", 1, Room - 1},
        {"UTF-8 two-byte, boundary falls between", 65001, "\xC3\xA9", 0, Room},
        {"UTF-8 three-byte", 65001, "\xE2\x82\xAC", 1, Room - 2},
        {"UTF-8 four-byte", 65001, "\xF0\x9F\x98\x80", 1, Room - 1},
        {"single-byte page cuts at the byte", 1251, "\xE9", 0, Room},
        {"Shift JIS pair", 932, "\x82\xA0", 1, Room - 1},
        {"Shift JIS one-byte kana stays whole", 932, "\xB1", 0, Room},
        {"GBK pair", 936, "\xC4\xE3", 1, Room - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text(static_cast<qsizetype>(c.padding), 'p');
        while (static_cast<std::size_t>(text.size()) < 3 * Room) {
            text += c.unit;
        }
        const QByteArray line = format("PRIVMSG #c :%s", {text}, c.codePage);
        ASSERT_TRUE(line.endsWith("\r\n"));
        EXPECT_EQ(static_cast<std::size_t>(line.size()) - 2, c.expectedLength);
        EXPECT_TRUE(line.startsWith(head + text.left(line.size() - 2 - head.size())));
        EXPECT_EQ(line.count('\r'), 1);
    }
}

ConnectRequest request(std::uint16_t port, const QByteArray& password = {})
{
    ConnectRequest r;
    r.host = "127.0.0.1";
    r.port = port;
    r.nick = "me";
    r.user = "meuser";
    r.fullName = "Me Myself";
    r.password = password;
    return r;
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        session.setEventSink(&events, 65001);
    }

    void connect(const QByteArray& password = {})
    {
        ConnectRequest r = request(server.port(), password);
        r.registrationNickPending = &nickPending;
        ASSERT_EQ(session.connect(r), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
    }

    LoopbackServer server;
    TrafficCounters counters;
    IrcSession session{counters};
    EventRecorder events;
    std::unique_ptr<LoopbackPeer> peer;
    std::atomic<bool> nickPending{false};
};

TEST_F(Commands, RegistrationSendsPassOnlyWithAPassword)
{
    struct Case {
        const char* name;
        QByteArray password;
        QByteArray expected;
    };
    const Case cases[] = {
        {"no password", {}, "NICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
        {"empty password", "", "NICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
        {"password", "s3cret", "PASS s3cret\r\nNICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nickPending = false;
        connect(c.password);
        EXPECT_EQ(peer->readBytes(static_cast<std::size_t>(c.expected.size())), c.expected);
        EXPECT_TRUE(nickPending.load());
        session.closeConnection();
        EXPECT_TRUE(peer->waitForClose());
    }
}

TEST_F(Commands, EachCommandSendsItsExactLine)
{
    connect();
    peer->readBytes(37); // the registration
    session.setOwnNick("mynick");
    using Op = std::function<int(IrcSession&)>;
    struct Case {
        const char* name;
        Op op;
        QByteArray expected;
    };
    const Case cases[] = {
        {"quit", [](IrcSession& s) { return sendQuit(s, "see you all"); }, "QUIT :see you all\r\n"},
        {"quit, empty", [](IrcSession& s) { return sendQuit(s, ""); }, "QUIT\r\n"},
        {"quit, absent", [](IrcSession& s) { return sendQuit(s, {}); }, "QUIT\r\n"},
        {"notice", [](IrcSession& s) { return sendNotice(s, "bob", "\x01VERSION x\x01"); },
         "NOTICE bob :\x01VERSION x\x01\r\n"},
        {"names", [](IrcSession& s) { return sendNames(s, "#chan"); }, "NAMES #chan\r\n"},
        {"privmsg", [](IrcSession& s) { return sendPrivmsg(s, "#chan", "hi there"); },
         "PRIVMSG #chan :hi there\r\n"},
        {"join", [](IrcSession& s) { return sendJoin(s, "#a,#b"); }, "JOIN #a,#b\r\n"},
        {"part", [](IrcSession& s) { return sendPart(s, "#a"); }, "PART #a\r\n"},
        {"kick", [](IrcSession& s) { return sendKick(s, "#a", "troll"); }, "KICK #a troll\r\n"},
        {"raw", [](IrcSession& s) { return sendRaw(s, "LIST >10"); }, "LIST >10\r\n"},
        {"mode with arguments", [](IrcSession& s) { return sendMode(s, "#a", "+o", "bob"); },
         "MODE #a +o bob\r\n"},
        {"mode without arguments", [](IrcSession& s) { return sendMode(s, "#a", "+b"); },
         "MODE #a +b\r\n"},
        {"info", [](IrcSession& s) { return sendInfo(s, "bob", "x"); }, "INFO bob x\r\n"},
        {"nick", [](IrcSession& s) { return sendNick(s, "other"); }, "NICK other\r\n"},
        {"away", [](IrcSession& s) { return sendAway(s, "lunch"); }, "AWAY :lunch\r\n"},
        {"away, empty", [](IrcSession& s) { return sendAway(s, ""); }, "AWAY\r\n"},
        {"ping", [](IrcSession& s) { return sendPing(s, "mynick"); }, "PING mynick\r\n"},
        {"whois", [](IrcSession& s) { return sendWhois(s, "bob"); }, "WHOIS bob\r\n"},
        {"topic", [](IrcSession& s) { return sendTopic(s, "#a", "new topic"); },
         "TOPIC #a :new topic\r\n"},
        {"request topic", [](IrcSession& s) { return requestTopic(s, "#a"); }, "TOPIC #a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(session), static_cast<int>(c.expected.size())); // direct: bytes sent
        EXPECT_EQ(peer->readBytes(static_cast<std::size_t>(c.expected.size())), c.expected);
    }
    // The user mode goes to the own nick and reports 0 whatever the send did.
    EXPECT_EQ(sendUserMode(session, "+i"), 0);
    EXPECT_EQ(peer->readLine(), QByteArray("MODE mynick +i"));
}

TEST_F(Commands, NothingIsSentWhileNotConnected)
{
    using Op = std::function<int(IrcSession&)>;
    struct Case {
        const char* name;
        Op op;
        int expected;
    };
    const Case cases[] = {
        {"quit", [](IrcSession& s) { return sendQuit(s, "bye"); }, 0},
        {"quit, empty", [](IrcSession& s) { return sendQuit(s, ""); }, 0},
        {"notice", [](IrcSession& s) { return sendNotice(s, "a", "b"); }, 1},
        {"names", [](IrcSession& s) { return sendNames(s, "#a"); }, 1},
        {"privmsg", [](IrcSession& s) { return sendPrivmsg(s, "a", "b"); }, 1},
        {"join", [](IrcSession& s) { return sendJoin(s, "#a"); }, 1},
        {"part", [](IrcSession& s) { return sendPart(s, "#a"); }, 1},
        {"kick", [](IrcSession& s) { return sendKick(s, "#a", "b"); }, 1},
        {"raw", [](IrcSession& s) { return sendRaw(s, "X"); }, 1},
        {"mode", [](IrcSession& s) { return sendMode(s, "#a", "+o", "b"); }, 1},
        {"info", [](IrcSession& s) { return sendInfo(s, "a", "b"); }, 1},
        {"user mode", [](IrcSession& s) { return sendUserMode(s, "+i"); }, 1},
        {"nick", [](IrcSession& s) { return sendNick(s, "n"); }, 1},
        {"away", [](IrcSession& s) { return sendAway(s, "x"); }, 1},
        {"ping", [](IrcSession& s) { return sendPing(s, "x"); }, 1},
        {"whois", [](IrcSession& s) { return sendWhois(s, "x"); }, 1},
        {"topic", [](IrcSession& s) { return sendTopic(s, "#a", "t"); }, 1},
        {"request topic", [](IrcSession& s) { return requestTopic(s, "#a"); }, 1},
    };
    // Connected once and closed again: the server must see nothing after the registration.
    connect();
    peer->readBytes(37);
    session.closeConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(session), c.expected);
    }
    EXPECT_TRUE(peer->waitForClose());
    EXPECT_TRUE(peer->readBytes(1, 100).isEmpty());
    EXPECT_EQ(counters.sentSession.load(), 37u);
}

TEST_F(Commands, AQuitMessageOfSeveralWordsArrivesWhole)
{
    connect();
    peer->readBytes(37);
    const QByteArray message = "gone fishing: back at  five ;-)";
    sendQuit(session, message);
    EXPECT_EQ(peer->readLine(), "QUIT :" + message);
}

} // namespace
} // namespace tavlo
