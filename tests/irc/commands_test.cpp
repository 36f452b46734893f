// The outgoing commands: the exact bytes each one puts on the wire, their results, the
// registration sequence, and the safe form of every line.

#include "irc/irc_commands.h"
#include "irc/irc_parser.h"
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

// Formats into a buffer of exactly MaxLineBytes and copies out as many bytes as were reported, so
// a zero byte that slipped into the line would show in the comparison instead of ending it. The
// code page defaults to UTF-8 and matters only to tests that cut inside multi-byte text.
QByteArray format(const char* pattern, std::initializer_list<QByteArrayView> arguments,
                  std::uint32_t codePage = 65001)
{
    char line[MaxLineBytes];
    const std::size_t length = formatCommandLine(line, pattern, arguments, codePage);
    EXPECT_LE(length, MaxLineBytes);
    return QByteArray(line, static_cast<qsizetype>(length));
}

// The cut is made per argument, not on the finished line: what the pattern holds after a shortened
// argument still goes out, as the second check shows with " :x" behind it.
TEST(CommandFormat, CutsEachArgumentAtItsFirstLineBreakOrZero)
{
    struct Case {
        const char* name;
        QByteArray argument;
        QByteArray kept;
    };
    // The NUL row gives its length of 10 by hand, because a QByteArray made from the bare literal
    // would stop at the zero and hold just "hi".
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

// The pattern is scanned once. A "%s" that comes in through an argument is text and takes no
// further argument, "%%" gives one percent sign, a placeholder without an argument becomes empty,
// and a lone percent sign at the end stays.
TEST(CommandFormat, PercentSignsAndMissingArguments)
{
    EXPECT_EQ(format("MODE %s %s", {"#c", "+o%s"}), QByteArray("MODE #c +o%s\r\n"));
    EXPECT_EQ(format("100%% %s", {"done"}), QByteArray("100% done\r\n"));
    EXPECT_EQ(format("TOPIC %s :%s", {"#c"}), QByteArray("TOPIC #c :\r\n"));
    EXPECT_EQ(format("trailing %", {}), QByteArray("trailing %\r\n"));
}

TEST(CommandFormat, AnOverlongLineIsCutAtACharacterBoundary)
{
    // Two bytes of the limit belong to the closing CR LF, so this is what remains for head and
    // text together.
    constexpr std::size_t Room = MaxLineBytes - 2;
    const QByteArray head = "PRIVMSG #c :"; // 12 bytes
    struct Case {
        const char* name;
        std::uint32_t codePage;
        QByteArray unit;     ///< one character, repeated past the end
        std::size_t padding; ///< ASCII bytes before the repeats, to move the boundary
        // Counted without CR LF. With one byte of padding, 497 of the 498 text bytes are left for
        // the repeats. Two-byte letters fill 496 of them and give Room - 1, three-byte ones fill
        // 495 and give Room - 2, four-byte ones fill 496 and give Room - 1 again.
        std::size_t expectedLength;
    };
    // 498 bytes of text fit after the 12-byte head.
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
        // Three times the room puts the cut well inside the repeats, so the end of the text cannot
        // be mistaken for the cut.
        while (static_cast<std::size_t>(text.size()) < 3 * Room) {
            text += c.unit;
        }
        const QByteArray line = format("PRIVMSG #c :%s", {text}, c.codePage);
        // Asserted, since the lengths below subtract two bytes for this ending.
        ASSERT_TRUE(line.endsWith("\r\n"));
        EXPECT_EQ(static_cast<std::size_t>(line.size()) - 2, c.expectedLength);
        // Rebuilds the line from the uncut text at the length that was really sent: the cut may
        // drop bytes from the end but not change or skip one before it.
        EXPECT_TRUE(line.startsWith(head + text.left(line.size() - 2 - head.size())));
        EXPECT_EQ(line.count('\r'), 1);
    }
}

// These values fix the size of the registration that other tests skip: "NICK me" is 9 bytes with
// its line ending and the USER line is 28, together 37. Changing a name here means changing that
// number there.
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

// Gives each test a session and a loopback server that sees the raw bytes. A test calls connect()
// first, then reads the registration off the peer, so that the next read starts at the command
// under test. The counters are declared before the session because the session is constructed from
// them.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        session.setEventSink(&events, 65001);
        // The peer is accepted after connect() returns: it never answers the CAP LS.
        session.setCapAnswerTimeout(50);
    }

    // Can be called again within one test once the session is closed. The listening server stays,
    // and the new peer replaces the old one, so anything still wanted from the old peer must be
    // read before.
    void connect(const QByteArray& password = {})
    {
        ConnectRequest r = request(server.port(), password);
        // The session gets a pointer to the fixture's flag, which therefore has to outlive the
        // connection attempt. The registration test reads it afterwards.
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

// A null password and an empty one mean the same: no PASS line. With a password, PASS comes after
// CAP LS and ahead of NICK and USER. One session serves all three rows, so each row also shows
// that a closed session can register afresh.
TEST_F(Commands, RegistrationSendsPassOnlyWithAPassword)
{
    struct Case {
        const char* name;
        QByteArray password;
        QByteArray expected;
    };
    const Case cases[] = {
        {"no password", {}, "CAP LS 302\r\nNICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
        {"empty password", "", "CAP LS 302\r\nNICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
        {"password", "s3cret",
         "CAP LS 302\r\nPASS s3cret\r\nNICK me\r\nUSER meuser * 0 :Me Myself\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so that finding it set below proves this connect() did it and not
        // the one before.
        nickPending = false;
        connect(c.password);
        EXPECT_EQ(peer->readBytes(static_cast<std::size_t>(c.expected.size())), c.expected);
        EXPECT_TRUE(nickPending.load());
        session.closeConnection();
        // Waits until the old peer has seen the end of its connection before the next row replaces
        // it.
        EXPECT_TRUE(peer->waitForClose());
    }
}

// Each row goes over a real connection and is checked twice: the result against the length of the
// line, and the line itself byte by byte. An empty or absent quit or away text drops the colon as
// well, leaving the bare command.
TEST_F(Commands, EachCommandSendsItsExactLine)
{
    connect();
    // 12 bytes are "CAP LS 302" with CR LF, 37 are the NICK and USER lines. Left unread, they
    // would be taken for the first command's output.
    peer->readBytes(12 + 37); // the CAP LS and the registration
    // Replaces the registered nick "me", so the user mode line at the end shows that the current
    // own nick is used.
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
        {"tagged privmsg",
         [](IrcSession& s) {
             // The tag part is written with a leading "@" and a blank behind it, and the result
             // counts those bytes too.
             return sendTaggedMessage(s, "label=a1", MessageCommand::Privmsg, "#chan", "hi");
         },
         "@label=a1 PRIVMSG #chan :hi\r\n"},
        {"tagged notice, the tags cut at a blank",
         [](IrcSession& s) {
             // A blank ends the tag part of a line, so whatever follows one in the tags would be
             // read as the command. The cut leaves "label=b2", and the real command follows it.
             return sendTaggedMessage(s, "label=b2 QUIT :x", MessageCommand::Notice, "bob", "psst");
         },
         "@label=b2 NOTICE bob :psst\r\n"},
        {"tags cut at a line break",
         [](IrcSession& s) {
             // The same cut at CR, which would otherwise end the line and start a second one.
             return sendTaggedMessage(s, "label=c3\r\nQUIT", MessageCommand::Privmsg, "bob", "x");
         },
         "@label=c3 PRIVMSG bob :x\r\n"},
        {"no tags: no tag part",
         [](IrcSession& s) {
             // The break is the first byte, so no tag remains. The "@" has to go as well, since a
             // tag part without tags would be malformed.
             return sendTaggedMessage(s, "\nlabel=d4", MessageCommand::Privmsg, "bob", "x");
         },
         "PRIVMSG bob :x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(session), static_cast<int>(c.expected.size())); // direct: bytes sent
        // Reading exactly the expected number of bytes keeps the rows apart: a surplus byte would
        // turn up at the front of the next row's line.
        EXPECT_EQ(peer->readBytes(static_cast<std::size_t>(c.expected.size())), c.expected);
    }
    // The user mode goes to the own nick and reports 0 whatever the send did.
    EXPECT_EQ(sendUserMode(session, "+i"), 0);
    EXPECT_EQ(peer->readLine(), QByteArray("MODE mynick +i"));
}

// Every sender has to notice the closed connection by itself. The session has been connected
// before, so leftovers of that connection, such as the own nick, must not let a line through.
TEST_F(Commands, NothingIsSentWhileNotConnected)
{
    using Op = std::function<int(IrcSession&)>;
    struct Case {
        const char* name;
        Op op;
        // The user mode is worth its row: connected it reports 0, yet here it has to report the
        // missing connection like the others.
        int expected;
    };
    // Distinct from every result of a send that was tried (a byte count, queued, failed).
    constexpr int NotConnected = CommandResult::NotConnected;
    const Case cases[] = {
        {"quit", [](IrcSession& s) { return sendQuit(s, "bye"); }, NotConnected},
        {"quit, empty", [](IrcSession& s) { return sendQuit(s, ""); }, NotConnected},
        {"notice", [](IrcSession& s) { return sendNotice(s, "a", "b"); }, NotConnected},
        {"names", [](IrcSession& s) { return sendNames(s, "#a"); }, NotConnected},
        {"privmsg", [](IrcSession& s) { return sendPrivmsg(s, "a", "b"); }, NotConnected},
        {"join", [](IrcSession& s) { return sendJoin(s, "#a"); }, NotConnected},
        {"part", [](IrcSession& s) { return sendPart(s, "#a"); }, NotConnected},
        {"kick", [](IrcSession& s) { return sendKick(s, "#a", "b"); }, NotConnected},
        {"raw", [](IrcSession& s) { return sendRaw(s, "X"); }, NotConnected},
        {"mode", [](IrcSession& s) { return sendMode(s, "#a", "+o", "b"); }, NotConnected},
        {"info", [](IrcSession& s) { return sendInfo(s, "a", "b"); }, NotConnected},
        {"user mode", [](IrcSession& s) { return sendUserMode(s, "+i"); }, NotConnected},
        {"nick", [](IrcSession& s) { return sendNick(s, "n"); }, NotConnected},
        {"away", [](IrcSession& s) { return sendAway(s, "x"); }, NotConnected},
        {"ping", [](IrcSession& s) { return sendPing(s, "x"); }, NotConnected},
        {"whois", [](IrcSession& s) { return sendWhois(s, "x"); }, NotConnected},
        {"topic", [](IrcSession& s) { return sendTopic(s, "#a", "t"); }, NotConnected},
        {"request topic", [](IrcSession& s) { return requestTopic(s, "#a"); }, NotConnected},
        {"tagged",
         [](IrcSession& s) {
             return sendTaggedMessage(s, "label=1", MessageCommand::Privmsg, "a", "b");
         },
         NotConnected},
    };
    // Connected once and closed again: the server must see nothing after the registration.
    connect();
    peer->readBytes(12 + 37);
    // From here on the byte counter must stand still at the 49 bytes of the registration.
    session.closeConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(session), c.expected);
    }
    EXPECT_TRUE(peer->waitForClose());
    // Looks for a single further byte after the close and must get none. The counter below covers
    // the sending side, so a line that was counted but did not arrive would be noticed too.
    EXPECT_TRUE(peer->readBytes(1, 100).isEmpty());
    EXPECT_EQ(counters.sentSession.load(), 12u + 37u);
}

// The tags have a limit of their own. A full-length piece must arrive uncut behind them, otherwise
// a labelled message would lose text that the split had promised to fit.
TEST_F(Commands, TagsTakeNoneOfTheRoomOfTheLineTheyGoInFrontOf)
{
    connect();
    peer->readBytes(12 + 37);
    session.setOwnNick("me");
    // The longest piece the server can relay, with a label and with the longest tag part.
    const QByteArray text(2 * MaxLineBytes, 'x');
    // Text of twice the line limit forces at least two pieces, which makes the first one as long
    // as a piece may be. A short piece would fit beside the tags anyway and prove nothing.
    const std::vector<QByteArray> pieces =
        messagePieces(session, MessageCommand::Privmsg, "#chan", text);
    ASSERT_GE(pieces.size(), 2u);
    const QByteArray untagged = "PRIVMSG #chan :" + pieces[0];
    // Ten bytes over the limit, without a blank or line break, so that only the length can shorten
    // it.
    const QByteArray longest(static_cast<qsizetype>(MaxClientTagBytes) + 10, 't');
    struct Case {
        const char* name;
        QByteArray tags;
        QByteArray tagPart;
    };
    const Case cases[] = {
        {"a label", "label=zz", "@label=zz "},
        {"tags beyond the client limit are cut to it", longest,
         '@' + longest.left(static_cast<qsizetype>(MaxClientTagBytes)) + ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sendTaggedMessage(session, c.tags, MessageCommand::Privmsg, "#chan", pieces[0]);
        // The text behind the tags must be the whole piece, whichever length the tags have.
        EXPECT_EQ(peer->readLine(), c.tagPart + untagged);
    }
}

// The colon, the doubled blank and the smiley would expose a message that was split into words and
// put together again.
TEST_F(Commands, AQuitMessageOfSeveralWordsArrivesWhole)
{
    connect();
    peer->readBytes(12 + 37);
    const QByteArray message = "gone fishing: back at  five ;-)";
    sendQuit(session, message);
    EXPECT_EQ(peer->readLine(), "QUIT :" + message);
}

// words(3) gives "w0 w1 w2": single blanks between the words, none at either end. The numbers make
// a lost, repeated or swapped piece visible, and the single blanks let a test join the pieces back
// exactly.
QByteArray words(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += (i ? " w" : "w") + QByteArray::number(i);
    }
    return text;
}

// Compares what one send call puts on the wire with what messagePieces() computes for the same
// session, so both have to split by the same rule.
TEST_F(Commands, ALongMessageGoesOutInPiecesInOrder)
{
    connect();
    peer->readBytes(12 + 37);
    // The split leaves room for the prefix that the server puts before a relayed message. Setting
    // user and host makes that prefix known for all rows.
    session.setOwnUserHost("~me", "client.example");
    struct Case {
        const char* name;
        MessageCommand command;
        int (*send)(IrcSession&, QByteArrayView, QByteArrayView);
        const char* head;
        QByteArray text;
    };
    const Case cases[] = {
        {"privmsg of words", MessageCommand::Privmsg, sendPrivmsg, "PRIVMSG #c :", words(400)},
        {"privmsg of CJK", MessageCommand::Privmsg, sendPrivmsg,
         "PRIVMSG #c :", QString(2000, QChar(0x4E2D)).toUtf8()},
        {"notice", MessageCommand::Notice, sendNotice, "NOTICE #c :", words(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Computed on the same session right before the send, because the own nick, user and host
        // affect where the cuts fall.
        const std::vector<QByteArray> pieces = messagePieces(session, c.command, "#c", c.text);
        ASSERT_GE(pieces.size(), 3u);
        // The counter runs for the whole connection, registration and earlier rows included, so
        // just the difference belongs to this row.
        const std::uint32_t before = counters.sentSession.load();
        const int result = c.send(session, "#c", c.text);
        QByteArray joined;
        int bytes = 0;
        for (const QByteArray& piece : pieces) {
            const QByteArray line = c.head + piece;
            EXPECT_EQ(peer->readLine(), line);
            // The line fits with its CR LF, which readLine() leaves out.
            EXPECT_LE(line.size() + 2, static_cast<qsizetype>(MaxLineBytes));
            bytes += static_cast<int>(line.size()) + 2;
            joined += piece;
        }
        // Direct mode: every byte of every line.
        EXPECT_EQ(result, bytes);
        EXPECT_EQ(counters.sentSession.load() - before, static_cast<std::uint32_t>(bytes));
        // Nothing lost but the blanks at the cuts.
        if (!c.text.contains(' ')) {
            // The 2000 CJK characters are 6000 bytes without a blank, so the cuts fall between
            // characters and the pieces join back without any separator.
            EXPECT_EQ(joined, c.text);
        } else {
            // Between words the cut takes the place of the blank. Putting one blank back between
            // neighbouring pieces must give the original text.
            QByteArray spaced;
            for (const QByteArray& piece : pieces) {
                spaced += (spaced.isEmpty() ? "" : " ") + piece;
            }
            EXPECT_EQ(spaced, c.text);
        }
    }
}

// sendRaw() recognises a typed PRIVMSG or NOTICE and splits it as the senders do, but only when it
// is too long. A message that fits goes out as typed, down to its doubled blanks and missing
// colon.
TEST_F(Commands, ATypedMessageIsSplitAsTheCommandsSplitIt)
{
    connect();
    peer->readBytes(12 + 37);
    const QByteArray longText = words(300);
    const std::vector<QByteArray> pieces =
        messagePieces(session, MessageCommand::Privmsg, "#c", longText);
    ASSERT_GE(pieces.size(), 2u);
    // 900 bytes without a blank: this one has to be cut inside the word, and each piece gets a
    // colon that the typed line did not have.
    const QByteArray longWord(900, 'x');
    const std::vector<QByteArray> wordPieces =
        messagePieces(session, MessageCommand::Notice, "bob", longWord);
    ASSERT_GE(wordPieces.size(), 2u);
    struct Case {
        const char* name;
        QByteArray raw;
        QByteArray head;
        std::vector<QByteArray> expected; ///< empty: the line as it stands
    };
    // In the second row the split lines carry a tidy head, with the command in capitals and single
    // blanks, although the typed one had neither. The last row checks that a command merely
    // beginning with PRIVMSG is not taken for it.
    const Case cases[] = {
        {"privmsg", "PRIVMSG #c :" + longText, "PRIVMSG #c :", pieces},
        {"any case, extra blanks", "privmsg   #c   :" + longText, "PRIVMSG #c :", pieces},
        {"notice of one word without a colon", "NOTICE bob " + longWord,
         "NOTICE bob :", wordPieces},
        {"a short message stays as typed", "PRIVMSG  #c  :hi  there", {}, {}},
        {"a one-word message without a colon", "NOTICE bob hi", {}, {}},
        {"not a message", "PRIVMSGX #c :hi", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(sendRaw(session, c.raw), 0);
        if (c.expected.empty()) {
            EXPECT_EQ(peer->readLine(), c.raw);
            continue;
        }
        for (const QByteArray& piece : c.expected) {
            EXPECT_EQ(peer->readLine(), c.head + piece);
        }
    }
    // Nothing more came than those lines.
    sendPing(session, "end");
    EXPECT_EQ(peer->readLine(), QByteArray("PING end"));
}

TEST_F(Commands, EveryOtherLineIsCutToFitAtACharacterBoundary)
{
    connect();
    peer->readBytes(12 + 37);
    // sendUserMode() takes no target, so an overlong own nick is the way to make its line too
    // long.
    session.setOwnNick(QByteArray(600, 'n'));
    const QByteArray huge = QString(1000, QChar(0xE9)).toUtf8(); // 2000 bytes of two-byte letters
    using Op = std::function<int(IrcSession&)>;
    // The lambdas hold the huge text by reference and run within this test. The raw row uses TOPIC
    // because a long PRIVMSG would be split into several lines rather than cut to one.
    const std::pair<const char*, Op> cases[] = {
        {"quit", [&](IrcSession& s) { return sendQuit(s, huge); }},
        {"names", [&](IrcSession& s) { return sendNames(s, huge); }},
        {"join", [&](IrcSession& s) { return sendJoin(s, huge); }},
        {"part", [&](IrcSession& s) { return sendPart(s, huge); }},
        {"kick", [&](IrcSession& s) { return sendKick(s, "#c", huge); }},
        {"raw", [&](IrcSession& s) { return sendRaw(s, "TOPIC #c :" + huge); }},
        {"mode", [&](IrcSession& s) { return sendMode(s, "#c", "+b", huge); }},
        {"info", [&](IrcSession& s) { return sendInfo(s, huge, huge); }},
        {"user mode", [&](IrcSession& s) { return sendUserMode(s, "+i"); }},
        {"nick", [&](IrcSession& s) { return sendNick(s, huge); }},
        {"away", [&](IrcSession& s) { return sendAway(s, huge); }},
        {"ping", [&](IrcSession& s) { return sendPing(s, huge); }},
        {"whois", [&](IrcSession& s) { return sendWhois(s, huge); }},
        {"topic", [&](IrcSession& s) { return sendTopic(s, "#c", huge); }},
        {"request topic", [&](IrcSession& s) { return requestTopic(s, huge); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        const std::uint32_t before = counters.sentSession.load();
        op(session);
        const std::optional<QByteArray> line = peer->readLine();
        // Asserted, as the checks below read the value.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(counters.sentSession.load() - before,
                  static_cast<std::uint32_t>(line->size()) + 2);
        // As long as it can be, and never ending inside a letter.
        EXPECT_GE(line->size() + 2, static_cast<qsizetype>(MaxLineBytes) - 1);
        EXPECT_LE(line->size() + 2, static_cast<qsizetype>(MaxLineBytes));
        // Decoding puts U+FFFD where a letter is broken, so its absence shows that the cut fell
        // between letters.
        EXPECT_FALSE(QString::fromUtf8(*line).contains(QChar(0xFFFD)));
    }
}

// Follows the session from not knowing its user and host, through learning them, to forgetting
// them on a new connection. Lines go straight into the parser, so the server has no part in it.
TEST_F(Commands, TheOwnUserAndHostComeFromTheEchoOfTheOwnJoin)
{
    IrcParser parser(session);
    connect();
    peer->readBytes(12 + 37);
    EXPECT_TRUE(session.ownUserHost().isEmpty());
    const QByteArray text(1000, 'a');
    // The first piece while user and host are unknown, kept as the base for the comparison below.
    const std::size_t unknown =
        messagePieces(session, MessageCommand::Privmsg, "#c", text).front().size();

    // parseLine() takes a pointer to writable text, so each literal is copied first.
    auto feed = [&parser](const char* line) {
        QByteArray bytes(line);
        parser.parseLine(bytes.data());
    };
    // Somebody else joining the same channel must not be taken for the own echo. Only the nick
    // before the "!" tells the two lines apart.
    feed(":other!~o@elsewhere.example JOIN :#c");
    EXPECT_TRUE(session.ownUserHost().isEmpty());
    feed(":me!~me@host.example JOIN :#c");
    EXPECT_EQ(session.ownUserHost(), QByteArray("~me@host.example"));
    // ":me!~me@host.example " is 21 bytes, 84 fewer than the 105 kept while it was unknown.
    EXPECT_EQ(messagePieces(session, MessageCommand::Privmsg, "#c", text).front().size(),
              unknown + 84);

    // A new connection may come from elsewhere.
    session.closeConnection();
    EXPECT_TRUE(peer->waitForClose());
    // The same session connects again. What it learned from the first server must be gone before
    // any new JOIN arrives.
    connect();
    EXPECT_TRUE(session.ownUserHost().isEmpty());
}

} // namespace
} // namespace tavlo
