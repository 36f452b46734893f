// The send queue against a server on the loopback interface, with the real parser answering
// PING on its receive loop and a clock the test moves: typed lines go out five at once and
// then one every SendPace ms, in order, each shown only once it went; PONG never waits; CTCP
// answers, rejoin JOINs and the users list's actions wait behind typed lines; a lost connection
// drops what waits and says how many lines were not sent.

#include "input/command_ids.h"
#include "input/command_interpreter.h"
#include "input/user_actions.h"
#include "irc/irc_commands.h"
#include "irc/irc_message.h"
#include "irc/irc_parser.h"
#include "presentation/event_dispatcher.h"
#include "presentation/line_formats.h"
#include "presentation/send_queue.h"
#include "presentation/test_context.h"
#include "support/loopback.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavlo {
namespace {

using Lines = std::vector<QByteArray>;

const QString Chan = QStringLiteral("#chan");

class SendQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        context.settingsRecord.Nick = QStringLiteral("tom");
        context.ircSession.setCodePage(65001);
        context.ircSession.setLineHandler(&parser);
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.nick = "tom";
        request.user = "u";
        request.fullName = "f";
        // The peer is accepted after connect() returns: it never answers the CAP LS.
        context.ircSession.setCapAnswerTimeout(50);
        ASSERT_EQ(context.ircSession.connect(request), ConnectResult::Connected);
        peer = server.accept();
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(peer->readLine(), QByteArray("CAP LS 302"));
        ASSERT_EQ(peer->readLine(), QByteArray("NICK tom"));
        ASSERT_EQ(peer->readLine(), QByteArray("USER u * 0 :f"));
        // The worker's part: reading, and answering PING on its own.
        receiver = std::thread([this] { context.ircSession.runReceiveLoop(); });
        context.tabList.openTab(Chan);
        context.tabList.selectTabByName(Chan);
        context.lineQueue.setPace(DefaultSendPace);
        context.host.traced.clear();
    }

    void TearDown() override
    {
        context.ircSession.closeConnection();
        if (receiver.joinable()) {
            receiver.join();
        }
    }

    /// What reached the server since the last call: a marker sent past the queue ends it.
    Lines sentLines()
    {
        sendRaw(context.ircSession, "MARK");
        Lines lines;
        for (std::optional<QByteArray> line = peer->readLine(); line && *line != "MARK";
             line = peer->readLine()) {
            lines.push_back(*line);
        }
        return lines;
    }

    QStringList takeShown() { return std::exchange(context.host.traced, {}); }

    /// The own message's echo of "line N" in #chan.
    QString echo(int n) const
    {
        return Chan + u'\t' +
               messageLine(QStringLiteral("tom"), QStringLiteral("line %1").arg(n),
                           QStringLiteral("tom"), context.clock);
    }

    /// Moves the clock on and lets the timer fire, as the window's would.
    void after(std::uint32_t ms)
    {
        context.queueTick += ms;
        if (context.timerRunning(TimerId::SendQueue)) {
            sendQueueTimerFired(context);
        }
    }

    void type(int from, int to)
    {
        for (int i = from; i <= to; ++i) {
            ASSERT_EQ(interpretLine(context, QStringLiteral("line %1").arg(i)),
                      InputOutcome::Clear);
        }
    }

    /// Dispatches the event of a server line ":source <type> target raw".
    void deliver(IrcEventType type, const char* nick, const char* target, const char* raw)
    {
        IrcMessage message;
        message.nick = nick;
        message.user = "u";
        message.host = "h";
        message.target = target;
        splitParams(raw, message);
        IrcEvent event;
        event.type = type;
        fillLineEvent(event, message, raw, context.ircSession.textDecoder());
        dispatchEvent(context, &event);
    }

    test::LoopbackServer server;
    test::TestContext context;
    IrcParser parser{context.ircSession};
    std::unique_ptr<test::LoopbackPeer> peer;
    std::thread receiver;
};

TEST_F(SendQueueTest, TwentyLinesGoOutFiveAtOnceThenOneEveryTwoSecondsWhilePongGoesAtOnce)
{
    type(1, 20);
    Lines first;
    QStringList firstShown;
    for (int i = 1; i <= 5; ++i) {
        first.push_back("PRIVMSG #chan :line " + QByteArray::number(i));
        firstShown << echo(i);
    }
    EXPECT_EQ(sentLines(), first);
    EXPECT_EQ(takeShown(), firstShown) << "only what went out is shown as said";
    EXPECT_EQ(context.lineQueue.waiting(), 15u);
    ASSERT_TRUE(context.timerRunning(TimerId::SendQueue));
    EXPECT_EQ(context.timers[TimerId::SendQueue], 2000);

    // The count shows in the tab once, after the typing's turn.
    ASSERT_TRUE(context.timerRunning(TimerId::SendQueueNote));
    sendQueueNoteTimerFired(context);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueueNote));
    EXPECT_EQ(takeShown(),
              QStringList{Chan + u'\t' +
                          statusLine(QStringLiteral("* 15 lines wait to be sent, one every 2 s, so "
                                                    "the server does not drop the connection for "
                                                    "flooding"))});

    // The server's PING is answered at once, the 15 still waiting.
    ASSERT_TRUE(peer->send("PING :still-there\r\n"));
    EXPECT_EQ(peer->readLine(), QByteArray("PONG still-there"));
    EXPECT_EQ(context.lineQueue.waiting(), 15u);

    for (int i = 6; i <= 20; ++i) {
        SCOPED_TRACE(i);
        after(1999);
        EXPECT_EQ(sentLines(), Lines{}) << "a millisecond early";
        EXPECT_EQ(context.timers[TimerId::SendQueue], 1);
        after(1);
        EXPECT_EQ(sentLines(), Lines{"PRIVMSG #chan :line " + QByteArray::number(i)});
        QStringList shown{echo(i)};
        // Every RetellMs the tab hears the count again, as long as lines still wait.
        if (i == 10 || i == 15) {
            shown << Chan + u'\t' +
                         statusLine(QStringLiteral("* %1 lines wait to be sent, one every 2 s, so "
                                                   "the server does not drop the connection for "
                                                   "flooding")
                                        .arg(20 - i));
        }
        EXPECT_EQ(takeShown(), shown);
    }
    EXPECT_EQ(context.lineQueue.waiting(), 0u);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue));
}

TEST_F(SendQueueTest, AQuietSpellRefillsTheBucketToFiveAndNoMore)
{
    type(1, 6);
    EXPECT_EQ(sentLines().size(), 5u);
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"PRIVMSG #chan :line 6"});
    // Three lines' worth of time: three go at once, the fourth waits its 2 s.
    after(6000);
    type(7, 10);
    EXPECT_EQ(sentLines().size(), 3u);
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"PRIVMSG #chan :line 10"});
    // A minute's quiet is worth five lines, not thirty.
    after(60000);
    type(11, 17);
    EXPECT_EQ(sentLines().size(), 5u);
    EXPECT_EQ(context.lineQueue.waiting(), 2u);
}

TEST_F(SendQueueTest, PaceZeroSendsEverythingAtOnce)
{
    context.lineQueue.setPace(0);
    type(1, 20);
    EXPECT_EQ(sentLines().size(), 20u);
    EXPECT_EQ(context.lineQueue.waiting(), 0u);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue));
}

TEST_F(SendQueueTest, CtcpAnswersRejoinsAndCommandsWaitTheirTurnInOrder)
{
    context.tabList.openTab(QStringLiteral("#other"));
    context.tabList.selectTabByName(Chan);
    type(1, 5);
    EXPECT_EQ(sentLines().size(), 5u);
    deliver(IrcEventType::PrivateMessage, "carol", "tom", ":\x01VERSION\x01");
    context.tabList.rejoinTabs(context.channelRequests);
    ASSERT_EQ(interpretLine(context, QStringLiteral("/ver bob")), InputOutcome::Clear);
    onUserAction(context, Cmd::UserKickBan, QStringLiteral("eve"));
    EXPECT_EQ(sentLines(), Lines{}) << "the bucket is empty";
    EXPECT_EQ(takeShown().size(), 5) << "no request shown before it went";

    after(2000);
    const Lines answer = sentLines();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].startsWith("NOTICE carol :\x01VERSION ")) << answer[0].toStdString();
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"JOIN #chan"});
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"JOIN #other"});
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"PRIVMSG bob :\x01VERSION\x01"});
    EXPECT_EQ(takeShown(),
              QStringList{Chan + u'\t' +
                          eventLine(QStringLiteral("* Requesting client version from bob"))});
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"KICK #chan eve"});
    after(2000);
    EXPECT_EQ(sentLines(), Lines{"MODE #chan +b eve"});
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue));
}

TEST_F(SendQueueTest, ALostConnectionDropsWhatWaitsAndSaysSo)
{
    type(1, 8);
    EXPECT_EQ(sentLines().size(), 5u);
    takeShown();
    context.state.connected = true;
    context.ircSession.closeConnection();
    // The queue's turn may come before the loss is reported: what fails to go waits on.
    after(2000);
    EXPECT_EQ(context.lineQueue.waiting(), 3u);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue)) << "no tries on a closed connection";
    IrcEvent lost;
    lost.type = IrcEventType::ConnectionLost;
    dispatchEvent(context, &lost);

    EXPECT_EQ(context.lineQueue.waiting(), 0u);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue));
    const QStringList shown = takeShown();
    EXPECT_TRUE(shown.contains(
        Chan + u'\t' + statusLine(QStringLiteral("* 3 lines were not sent: the connection ended"))))
        << shown.join(u'\n').toStdString();
    // Nothing of the three is ever shown as said, however long the clock runs.
    after(60000);
    for (const QString& line : takeShown()) {
        EXPECT_FALSE(line.contains(QStringLiteral("line "))) << line.toStdString();
    }
    // Typed now: refused, the text stays in the box.
    EXPECT_EQ(interpretLine(context, QStringLiteral("line 9")), InputOutcome::Keep);
}

} // namespace
} // namespace tavlo
