// The connection cycle as a table of command, event and timer sequences, the keep-alive
// check against a loopback peer, and one loss reported twice.

#include "app/connection_cycle.h"
#include "catalogue/catalogue.h"
#include "irc/event_queue.h"
#include "irc/irc_commands.h"
#include "presentation/connected_context.h"
#include "presentation/event_dispatcher.h"
#include "presentation/line_formats.h"
#include "presentation/send_queue.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlo {
namespace {

using test::TestContext;

// Plays user commands, worker events and timer ticks against a TestContext and compares the flags,
// timers, request counts and shown lines they leave behind. run() turns a Step into the matching
// call, made directly on this thread, so a sequence needs no waiting. The table tests build a
// fresh context for each row. The fixture tests add a real session with a loopback peer, which
// shows what was sent and when the connection closed. Taking the shown lines also empties them, so
// a later check sees just what came after.
enum class Step { Connect, Disconnect, Connected, Lost, RetryFires };

// The loss and give-up texts are expected in the status style, while connected and disconnected
// use plainLine, so a line in the wrong style fails as well.
QString line(int number)
{
    return statusLine(catalogue::text(number));
}

// The address has to equal the Server value that Sequences puts in the active entry.
QString connectedLine()
{
    return plainLine(catalogue::format(Msg::ConnectedTo, {QStringLiteral("127.0.0.1")}));
}

// The events carry just a type, which is enough for these two kinds. Each step starts from the
// state the previous one left, so the order of steps is part of the case.
void run(TestContext& context, Step step)
{
    IrcEvent event;
    switch (step) {
    case Step::Connect:
        connectCommand(context);
        break;
    case Step::Disconnect:
        disconnectCommand(context);
        break;
    case Step::Connected:
        event.type = IrcEventType::Connected;
        dispatchEvent(context, &event);
        break;
    case Step::Lost:
        event.type = IrcEventType::ConnectionLost;
        dispatchEvent(context, &event);
        break;
    case Step::RetryFires: // a stopped timer never fires
        // reconnectTick is called by hand here, so the running check must be too. In the row that
        // disconnects during the wait, the timer is stopped, this step does nothing and the
        // request count stays at 1.
        if (context.timerRunning(TimerId::Reconnect)) {
            reconnectTick(context);
        }
        break;
    }
}

// The state expected after the last step. attempts goes up with a counted loss, requests with a
// connect or a retry, so the two differ: Connect, Connected, Lost, RetryFires ends with 1 attempt
// and 2 requests. lines holds the whole System output in order.
struct CycleCase {
    const char* name;
    std::vector<Step> steps;
    std::uint32_t attempts;
    bool connected;
    bool connecting;
    bool retryTimer;
    bool keepAliveTimer;
    int requests;
    QStringList lines;
};

// Builds head, then unit the given number of times, then tail. With {Connect}, {Lost, RetryFires},
// 4 and {Lost} that is 1 + 8 + 1 = 10 steps holding five losses and four retries.
std::vector<Step> repeat(std::vector<Step> head, std::vector<Step> unit, int times,
                         std::vector<Step> tail = {})
{
    for (int i = 0; i < times; ++i) {
        head.insert(head.end(), unit.begin(), unit.end());
    }
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The rows pin down the retry rules together. Losses one to four start the wait, and the fifth
// shows the give-up line and starts none. Connected sets the count back to 0, but Connect alone
// does not: after a give-up at 5, Connect and Lost make 6 and give up again at once. A loss after
// Disconnect is counted and shown, yet starts no retry.
TEST(ConnectionCycle, Sequences)
{
    using S = Step;
    const QString lost = line(Msg::ConnectionLost);
    const QString gaveUp = line(Msg::GivenUp);
    const QString disconnected = plainLine(catalogue::text(Msg::Disconnected));
    // The values after the steps are attempts, connected, connecting, retryTimer, keepAliveTimer,
    // requests and lines. Four bools stand side by side, so a swapped pair still compiles.
    const CycleCase cases[] = {
        {"connect asks the worker", {S::Connect}, 0, false, true, false, false, 1, {}},
        {"connected starts the keep-alive",
         {S::Connect, S::Connected},
         0,
         true,
         false,
         false,
         true,
         1,
         {connectedLine()}},
        {"a loss waits 10 s",
         {S::Connect, S::Connected, S::Lost},
         1,
         false,
         false,
         true,
         false,
         1,
         {connectedLine(), lost}},
        {"the retry asks again",
         {S::Connect, S::Connected, S::Lost, S::RetryFires},
         1,
         false,
         true,
         false,
         false,
         2,
         {connectedLine(), lost}},
        {"five failed attempts give up once",
         repeat({S::Connect}, {S::Lost, S::RetryFires}, 4, {S::Lost}),
         5,
         false,
         false,
         false,
         false,
         5,
         {lost, lost, lost, lost, lost, gaveUp}},
        {"a connection in between resets the count",
         {S::Connect, S::Lost, S::RetryFires, S::Lost, S::RetryFires, S::Connected, S::Lost},
         1,
         false,
         false,
         true,
         false,
         3,
         {lost, lost, connectedLine(), lost}},
        {"disconnect during the wait cancels the attempt",
         {S::Connect, S::Connected, S::Lost, S::Disconnect, S::RetryFires},
         0,
         false,
         false,
         false,
         false,
         1,
         {connectedLine(), lost, disconnected}},
        {"a loss after disconnect shows the line and retries nothing",
         {S::Connect, S::Connected, S::Disconnect, S::Lost},
         1,
         false,
         false,
         false,
         false,
         1,
         {connectedLine(), disconnected, lost}},
        {"disconnect while not connected still says so",
         {S::Disconnect},
         0,
         false,
         false,
         false,
         false,
         0,
         {disconnected}},
        {"after a give-up each further loss gives up again",
         repeat({S::Connect}, {S::Lost, S::RetryFires}, 4, {S::Lost, S::Connect, S::Lost}),
         6,
         false,
         false,
         false,
         false,
         6,
         {lost, lost, lost, lost, lost, gaveUp, lost, gaveUp}},
        {"one loss reported twice counts once",
         {S::Connect, S::Connected, S::Lost, S::Lost},
         1,
         false,
         false,
         true,
         false,
         1,
         {connectedLine(), lost}},
        {"connect during the wait is the retry: the waiting one is called off",
         {S::Connect, S::Lost, S::Connect, S::RetryFires},
         1,
         false,
         true,
         false,
         false,
         2,
         {lost}},
        {"the retry does nothing once connected again",
         {S::Connect, S::Lost, S::Connect, S::Connected, S::RetryFires},
         0,
         true,
         false,
         false,
         true,
         2,
         {lost, connectedLine()}},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each row, since the attempt count, the timers and the shown lines
        // would otherwise carry over.
        TestContext context;
        context.settings().activeServer().Server = QStringLiteral("127.0.0.1");
        for (const Step step : c.steps) {
            run(context, step);
        }
        const ConnectionState& state = context.connection();
        EXPECT_EQ(state.reconnectAttempts, c.attempts);
        EXPECT_EQ(state.connected, c.connected);
        EXPECT_EQ(state.connecting, c.connecting);
        EXPECT_EQ(context.timerRunning(TimerId::Reconnect), c.retryTimer);
        EXPECT_EQ(context.timerRunning(TimerId::KeepAlive), c.keepAliveTimer);
        EXPECT_EQ(context.connectionRequests, c.requests);
        // Compares the full list, so an extra, missing or reordered line fails, such as a second
        // loss line when one loss is reported twice.
        EXPECT_EQ(context.takeSystemLines(), c.lines);
    }
}

// The periods are in milliseconds: 120000 is two minutes, half of the 240 s of silence the
// keep-alive tests allow, and 10000 is the 10 s wait before a retry.
TEST(ConnectionCycle, TimerPeriods)
{
    TestContext context;
    run(context, Step::Connect);
    run(context, Step::Connected);
    EXPECT_EQ(context.timers.at(TimerId::KeepAlive), 120000);
    run(context, Step::Lost);
    EXPECT_EQ(context.timers.at(TimerId::Reconnect), 10000);
}

TEST(ConnectionCycle, MenusFollowTheFlags)
{
    TestContext context;
    // The last Disconnect comes during the retry wait, with no connection up, and must refresh the
    // menus all the same.
    for (const Step step : {Step::Connect, Step::Connected, Step::Lost, Step::Disconnect}) {
        const int before = context.menuRefreshes;
        run(context, step);
        // Asks for at least one refresh, not exactly one, so a step is free to refresh more often.
        EXPECT_GT(context.menuRefreshes, before) << static_cast<int>(step);
    }
}

// No registration takes place here, so the flag is set by hand before each step that must clear
// it. The loss clears it even though no Connected came first.
TEST(ConnectionCycle, DisconnectAndLossClearRegistered)
{
    TestContext context;
    context.registered = true;
    run(context, Step::Lost);
    EXPECT_FALSE(context.registered);
    context.registered = true;
    run(context, Step::Disconnect);
    EXPECT_FALSE(context.registered);
    EXPECT_TRUE(context.userDisconnected);
    run(context, Step::Connect);
    // Connect has to take back the mark that Disconnect left, or the new connection would still
    // count as one the user had ended, and a loss after that is not retried.
    EXPECT_FALSE(context.userDisconnected);
}

// Tabs are told when a connection that was up ends, not when an attempt fails. In the row with a
// retry, the first loss has already told them, so the second must add nothing.
TEST(ConnectionCycle, AnEndedConnectionIsToldInEveryTabAndEmptiesTheUsersList)
{
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* serverError; ///< an ERROR before the last step, or null
        const char* reason;      ///< what the tabs are told; null: nothing
    };
    const Case cases[] = {
        {"a loss of a connection that was up",
         {S::Connect, S::Connected, S::Lost},
         nullptr,
         "Connection with server lost."},
        {"the server's ERROR is the reason",
         {S::Connect, S::Connected, S::Lost},
         "Closing Link: tavlo (Killed)",
         "Closing Link: tavlo (Killed)"},
        {"Disconnect chosen",
         {S::Connect, S::Connected, S::Disconnect},
         nullptr,
         "Disconnect chosen"},
        {"a failed attempt: the tabs were told at the loss already",
         {S::Connect, S::Connected, S::Lost, S::RetryFires, S::Lost},
         nullptr,
         nullptr},
        {"never connected", {S::Connect, S::Lost}, nullptr, nullptr},
        {"disconnect while not connected", {S::Disconnect}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext context;
        context.tabList.openTab(u"#chan"_qs);
        context.tabList.openTab(u"bob"_qs);
        context.tabList.selectTab(0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // The ERROR goes in just before the last step, while the connection is still up, so
            // its text is there to serve as the reason when the loss arrives.
            if (i + 1 == c.steps.size() && c.serverError != nullptr) {
                IrcEvent error;
                error.type = IrcEventType::ServerError;
                error.text = QString::fromUtf8(c.serverError);
                dispatchEvent(context, &error);
            }
            // Cleared after the ERROR and before the last step, so what is checked below comes
            // from the last step alone.
            if (i + 1 == c.steps.size()) {
                context.host.traced.clear();
                context.usersList.clear();
            }
            run(context, c.steps[i]);
        }
        QStringList inTabs;
        for (const QString& traced : context.host.traced) {
            // Traced entries are the tab's name, a tab character and the line. System's own lines
            // are covered by Sequences and left out here.
            if (!traced.startsWith(u"System\t")) {
                inTabs << traced;
            }
        }
        if (c.reason == nullptr) {
            EXPECT_TRUE(inTabs.isEmpty()) << inTabs.join(u'\n').toStdString();
            EXPECT_TRUE(context.usersList.isEmpty());
            continue;
        }
        const QString told =
            statusLine(catalogue::format(Msg::DisconnectedBecause, {QString::fromUtf8(c.reason)}));
        EXPECT_EQ(inTabs, (QStringList{u"#chan\t"_qs + told, u"bob\t"_qs + told}));
        // Exactly one refresh: a second one for the same ending would fail too.
        EXPECT_EQ(context.usersList, QStringList{u"refresh"_qs});
    }
}

/// A session connected to a loopback peer, registration read.
class KeepAliveTest : public test::ConnectedContext {
protected:
    KeepAliveTest() : ConnectedContext("tavlo") {}

    // The base sets up the session and peer first, then the two steps bring the flags and timers
    // into the connected state. They leave one connection request on the count, and their lines
    // are taken so that tests see just their own.
    void SetUp() override
    {
        ConnectedContext::SetUp();
        run(context, Step::Connect);
        run(context, Step::Connected);
        context.takeSystemLines();
    }
};

// Silence is measured as now minus lastReceive in 32 bits without a sign. 241000 - 1000 is 240000
// ms, exactly the limit, and still pings. Across the wrap, 0x100 - 0xFFFFFF00 gives 0x200, or 512
// ms, where a wider or signed difference would go wrong.
TEST_F(KeepAliveTest, PingsUpToTheLimit)
{
    struct Case {
        const char* name;
        std::uint32_t lastReceive;
        std::uint32_t now;
    };
    const Case cases[] = {
        {"just received", 5000, 5000},
        {"exactly 240 s", 1000, 241000},
        {"across the counter's wrap", 0xFFFFFF00u, 0x100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.counters.lastReceiveTick = c.lastReceive;
        keepAliveTick(context, c.now);
        const auto sent = peer->readLine();
        ASSERT_TRUE(sent);
        EXPECT_EQ(*sent, QByteArray("PING tavlo"));
        EXPECT_TRUE(context.connection().connected);
        EXPECT_TRUE(context.takeSystemLines().isEmpty());
    }
}

// One millisecond past the limit, the tick closes the connection and asks for a new one instead of
// pinging. This counts neither as a loss (attempts stay 0) nor as the user's choice. The request
// count is 2 because SetUp made the first, and the keep-alive stays off until the new connection
// is up.
TEST_F(KeepAliveTest, SilentServerIsRebuilt)
{
    context.counters.lastReceiveTick = 1000;
    keepAliveTick(context, 1000 + 240001);
    EXPECT_EQ(context.takeSystemLines(),
              QStringList({statusLine(catalogue::format(Msg::NoActivity, {QStringLiteral("240")})),
                           plainLine(catalogue::text(Msg::Disconnected))}));
    EXPECT_TRUE(peer->waitForClose());
    const ConnectionState& state = context.connection();
    EXPECT_FALSE(state.connected);
    EXPECT_TRUE(state.connecting);
    EXPECT_FALSE(state.userDisconnected.load());
    EXPECT_EQ(state.reconnectAttempts, 0u);
    EXPECT_FALSE(context.timerRunning(TimerId::KeepAlive));
    EXPECT_EQ(context.connectionRequests, 2);
}

TEST_F(KeepAliveTest, FailedSendAndWorkerEndCountOnce)
{
    // The session reports a failed direct send through its sink, which runs the handler at
    // once on this thread, as on the UI thread.
    EventQueue sink([this](IrcEvent& event) { dispatchEvent(context, &event); });
    context.session().setEventSink(&sink, 65001);
    peer->close();
    int result = 0;
    // A send just after the peer closes can still succeed, because the system accepts the bytes
    // before it learns of the close. The loop repeats until one fails, with 100 tries as the
    // bound.
    for (int i = 0; i < 100 && result != -1; ++i) {
        result = sendPing(context.session(), "x");
    }
    ASSERT_EQ(result, -1);
    // The worker's receive loop then ends and reports the same connection.
    IrcEvent workerReport;
    workerReport.type = IrcEventType::ConnectionLost;
    dispatchEvent(context, &workerReport);
    // The failed send has already run the loss handler through the sink, so the worker's report is
    // the second for the same connection and must change nothing.
    EXPECT_EQ(context.connection().reconnectAttempts, 1u);
    EXPECT_EQ(context.takeSystemLines(), QStringList({line(Msg::ConnectionLost)}));
    EXPECT_TRUE(context.timerRunning(TimerId::Reconnect));
    // The sink is a local of this test while the session belongs to the fixture, so it is detached
    // before it goes out of scope.
    context.session().setEventSink(nullptr, 65001);
}

class UserDisconnect : public test::ConnectedContext {};

TEST_F(UserDisconnect, SendsQuitWithTheQuitMessageThenCloses)
{
    // This fixture runs no Connected step, so the flag is set by hand; without it the command
    // would take the not-connected path and send no QUIT.
    context.connection().connected = true;
    context.settingsRecord.ByeMsg = QStringLiteral("gone for now");
    userDisconnectCommand(context);
    EXPECT_EQ(peer->readLine(), std::optional<QByteArray>("QUIT :gone for now"));
    EXPECT_FALSE(peer->readLine().has_value()) << "the connection is closed after the QUIT";
    EXPECT_FALSE(context.ircSession.isConnected());
    // Not connected: nothing to send, and the line in System still says so.
    userDisconnectCommand(context);
    // One line for each of the two commands, the second given with no connection.
    EXPECT_EQ(takeShown().count(
                  in(QStringLiteral("System"), plainLine(catalogue::text(Msg::Disconnected)))),
              2);
}

TEST_F(UserDisconnect, QuitGoesPastWaitingLinesWhichAreDroppedAndSaidUnsent)
{
    context.connection().connected = true;
    // A pace slow enough that lines are still waiting when the disconnect comes: of the seven
    // typed, five go out at once and two stay queued.
    context.lineQueue.setPace(2000);
    context.tabList.openTab(QStringLiteral("#chan"));
    context.tabList.selectTabByName(QStringLiteral("#chan"));
    for (int i = 1; i <= 7; ++i) {
        ASSERT_EQ(interpretLine(context, QStringLiteral("line %1").arg(i)), InputOutcome::Clear);
    }
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(peer->readLine(), "PRIVMSG #chan :line " + QByteArray::number(i));
    }
    // Drops what typing the seven lines showed, so the list below holds the disconnect's output
    // alone.
    takeShown();
    userDisconnectCommand(context);
    EXPECT_EQ(peer->readLine(), std::optional<QByteArray>("QUIT")) << "not behind lines 6 and 7";
    EXPECT_FALSE(peer->readLine().has_value());
    EXPECT_EQ(context.lineQueue.waiting(), 0u);
    EXPECT_FALSE(context.timerRunning(TimerId::SendQueue));
    EXPECT_EQ(takeShown(),
              (QStringList{
                  in(QStringLiteral("System"), plainLine(catalogue::text(Msg::Disconnected))),
                  in(QStringLiteral("#chan"),
                     statusLine(QStringLiteral("* 2 lines were not sent: the connection ended"))),
                  in(QStringLiteral("#chan"),
                     statusLine(catalogue::format(Msg::DisconnectedBecause,
                                                  {catalogue::text(Msg::DisconnectChosen)})))}));
}

} // namespace
} // namespace tavlo
