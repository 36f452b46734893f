// Runs on a private session bus (the test is registered under dbus-run-session).

#include "presentation/desktop_notifier.h"

#include "presentation/fake_notification_server.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTest>

namespace tavlo {
namespace {

using test::FakeNotificationServer;
using test::RecordedCall;

// Upper limit in milliseconds for each single wait; a passing test goes on as soon as its
// condition holds.
constexpr int WaitMs = 5000;

// With "body-markup" in the list the notifier must escape the message text;
// ServerWithoutMarkupGetsTheTextAsItIs leaves it out for the opposite case.
const QStringList MarkupServer{QStringLiteral("actions"), QStringLiteral("body"),
                               QStringLiteral("body-markup")};

class DesktopNotifierTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing bus shows as one clear
    // message instead of a row of time-outs.
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run the test under dbus-run-session";
    }

    /// Waits for the `count`th call of `member` and returns it.
    RecordedCall waitForCall(FakeNotificationServer& server, const QString& member, int count)
    {
        // qWaitFor keeps the event loop running between checks, which the notifier needs to take
        // answers and signals. The count starts with the fake's first call, not with the last
        // wait: 3 means the third such call of the test.
        const bool arrived =
            QTest::qWaitFor([&] { return server.calls(member).size() >= count; }, WaitMs);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        // After a failure the caller gets an empty RecordedCall, so read its arguments with
        // value() or check their number before indexing.
        EXPECT_TRUE(arrived) << member.toStdString() << " #" << count;
        const QList<RecordedCall> calls = server.calls(member);
        return calls.size() >= count ? calls[count - 1] : RecordedCall{};
    }

    /// A call over the notifier's connection and its answer: afterwards the fake has seen
    /// everything the notifier sent before, and the notifier has taken every answer sent
    /// to it before (the bus keeps the order between two connections).
    static void roundTrip(const QString& service, const QString& path, const QString& interface,
                          const QString& method)
    {
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(service, path, interface, method), WaitMs));
        // The watcher reports from the event loop, so a spy attached after the call was sent still
        // catches the answer. An error reply finishes the call as well, so a refusal completes the
        // round trip too.
        QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
        EXPECT_TRUE(answered.wait(WaitMs));
    }
    // The fake records this GetCapabilities like one from the notifier, so a test that counts
    // those calls must allow for it.
    static void roundTripToServer()
    {
        roundTrip(QStringLiteral("org.freedesktop.Notifications"),
                  QStringLiteral("/org/freedesktop/Notifications"),
                  QStringLiteral("org.freedesktop.Notifications"),
                  QStringLiteral("GetCapabilities"));
    }
    // Asks the bus daemon itself, so it works when no notification server is registered.
    static void roundTripToBus()
    {
        roundTrip(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    }
};

TEST_F(DesktopNotifierTest, NotifyCarriesTitleEscapedBodyActionsAndExpiry)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    DesktopNotifier notifier;
    // No message has been shown yet: the notifier asks for the capabilities on its own.
    waitForCall(server, QStringLiteral("GetCapabilities"), 1);

    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("<b>hi</b> & <i>bye"));
    const RecordedCall notify = waitForCall(server, QStringLiteral("Notify"), 1);
    EXPECT_EQ(notify.signature, QStringLiteral("susssasa{sv}i"));
    // Fatal, because the lines below index the arguments directly.
    ASSERT_EQ(notify.arguments.size(), 8);
    EXPECT_EQ(notify.arguments[0].toString(), QStringLiteral("Tavlo"));
    EXPECT_EQ(notify.arguments[1].toUInt(), 0u);
    EXPECT_EQ(notify.arguments[3].toString(), QStringLiteral("Tavlo: Private Message"));
    EXPECT_EQ(notify.arguments[4].toString(),
              QStringLiteral("bob: &lt;b&gt;hi&lt;/b&gt; &amp; &lt;i&gt;bye"));
    const QStringList actions = notify.arguments[5].toStringList();
    // Keys and labels alternate. The later tests send these keys back: "200" and "default" open,
    // "201" hides.
    EXPECT_EQ(actions, (QStringList{"default", "Open", "200", "Open", "201", "Hide"}));
    EXPECT_EQ(notify.arguments[7].toInt(), 10000);
    // The id comes with the answer, which may arrive after the fake has recorded the call, hence
    // the wait. 41 is the first id the fake gives out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifier.notificationId() == 41; }, WaitMs));
}

TEST_F(DesktopNotifierTest, SecondMessageReplacesTheFirstAndHideClosesIt)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    DesktopNotifier notifier;

    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("one"));
    waitForCall(server, QStringLiteral("Notify"), 1);
    // Seeing the Notify call is not enough: the notifier can only replace or close a notification
    // once the answer has brought its id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.notificationId() != 0; }, WaitMs));
    const quint32 id = notifier.notificationId();

    notifier.showPrivateMessage(QStringLiteral("carol"), QStringLiteral("two"));
    const RecordedCall second = waitForCall(server, QStringLiteral("Notify"), 2);
    // Argument 1 is the id to replace; 0 asks for a new notification.
    EXPECT_EQ(second.arguments.value(1).toUInt(), id);
    EXPECT_EQ(second.arguments.value(4).toString(), QStringLiteral("carol: two"));

    // "Hide" pressed on the notification.
    server.emitActionInvoked(id, QStringLiteral("201"));
    const RecordedCall close = waitForCall(server, QStringLiteral("CloseNotification"), 1);
    EXPECT_EQ(close.arguments.value(0).toUInt(), id);
    // Checked without a wait: the notifier must have dropped the id by the time its close request
    // reaches the server.
    EXPECT_EQ(notifier.notificationId(), 0u);

    // The next message is a notification of its own.
    notifier.showPrivateMessage(QStringLiteral("dave"), QStringLiteral("three"));
    EXPECT_EQ(waitForCall(server, QStringLiteral("Notify"), 3).arguments.value(1).toUInt(), 0u);
}

TEST_F(DesktopNotifierTest, OpenReachesTheWindowOnlyForOurNotification)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    DesktopNotifier notifier;
    QSignalSpy opened(&notifier, &DesktopNotifier::openRequested);

    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("hi"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.notificationId() != 0; }, WaitMs));
    const quint32 id = notifier.notificationId();

    // Another program's notification, then ours: only ours counts.
    server.emitActionInvoked(id + 100, QStringLiteral("200"));
    // Both signals leave on one connection and arrive in this order, so once ours has opened the
    // window the foreign one has been dealt with, and a count of 1 shows that it was ignored.
    server.emitActionInvoked(id, QStringLiteral("200"));
    ASSERT_TRUE(opened.wait(WaitMs));
    EXPECT_EQ(opened.count(), 1);
    // No activation token was sent before this action, so the signal carries an empty one.
    EXPECT_EQ(opened.at(0).at(0).toString(), QString());

    // A click on the notification itself opens too, with the token the server sent for it
    // (and not the one of another program's notification).
    server.emitActivationToken(id, QStringLiteral("token-1"));
    // Sent after ours on purpose: a notifier that kept the latest token without looking at the id
    // would hand on "not-ours".
    server.emitActivationToken(id + 100, QStringLiteral("not-ours"));
    server.emitActionInvoked(id, QStringLiteral("default"));
    ASSERT_TRUE(opened.wait(WaitMs));
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(1).at(0).toString(), QStringLiteral("token-1"));
    EXPECT_TRUE(server.calls(QStringLiteral("CloseNotification")).isEmpty());
}

TEST_F(DesktopNotifierTest, ClosedNotificationIsNotReplaced)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    DesktopNotifier notifier;
    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("hi"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.notificationId() != 0; }, WaitMs));

    server.emitNotificationClosed(notifier.notificationId(), 1); // expired
    // Without this wait the next message could go out before the signal arrives and still carry
    // the old id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.notificationId() == 0; }, WaitMs));
    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("again"));
    EXPECT_EQ(waitForCall(server, QStringLiteral("Notify"), 2).arguments.value(1).toUInt(), 0u);
}

TEST_F(DesktopNotifierTest, MessagesWhileTheServerIsSlowLeaveOneNotification)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    // Must be set before the first message: a Notify that arrives earlier is answered at once.
    server.holdNotifyAnswers(true);
    DesktopNotifier notifier;

    notifier.showPrivateMessage(QStringLiteral("a"), QStringLiteral("1"));
    waitForCall(server, QStringLiteral("Notify"), 1);
    // The first Notify is still unanswered, so there is no id to replace yet. The messages must
    // wait, and "c" takes the place of "b".
    notifier.showPrivateMessage(QStringLiteral("b"), QStringLiteral("2"));
    notifier.showPrivateMessage(QStringLiteral("c"), QStringLiteral("3"));
    roundTripToServer(); // a wrongly sent second Notify would be there now
    EXPECT_EQ(server.calls(QStringLiteral("Notify")).size(), 1);

    // Also ends the holding, so the Notify that follows is answered at once.
    server.releaseNotifyAnswers();
    // Only the newest waiting message follows, replacing the first.
    const RecordedCall next = waitForCall(server, QStringLiteral("Notify"), 2);
    EXPECT_EQ(next.arguments.value(4).toString(), QStringLiteral("c: 3"));
    // The id to replace is the one from the answer just released, so "c: 3" takes over the
    // notification of "a: 1".
    EXPECT_NE(next.arguments.value(1).toUInt(), 0u);
    // Gives a late Notify for "b" time to show up before the final count.
    roundTripToServer();
    EXPECT_EQ(server.calls(QStringLiteral("Notify")).size(), 2);
}

TEST_F(DesktopNotifierTest, HideBeforeTheServerAnsweredClosesOnceItDoes)
{
    FakeNotificationServer server(MarkupServer);
    ASSERT_TRUE(server.start());
    server.holdNotifyAnswers(true);
    DesktopNotifier notifier;
    notifier.showPrivateMessage(QStringLiteral("a"), QStringLiteral("1"));
    waitForCall(server, QStringLiteral("Notify"), 1);
    // There is no id to close yet, so the request has to be remembered until the held answer
    // brings one.
    notifier.hidePrivateMessage();
    server.releaseNotifyAnswers();
    const RecordedCall close = waitForCall(server, QStringLiteral("CloseNotification"), 1);
    EXPECT_NE(close.arguments.value(0).toUInt(), 0u);
    EXPECT_EQ(notifier.notificationId(), 0u);
}

TEST_F(DesktopNotifierTest, ServerWithoutMarkupGetsTheTextAsItIs)
{
    FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body")});
    ASSERT_TRUE(server.start());
    DesktopNotifier notifier;
    waitForCall(server, QStringLiteral("GetCapabilities"), 1);
    // waitForCall returns once the fake has recorded the request, which can be before the answer
    // reaches the notifier; the round trip closes that gap, so the message is built with the
    // capabilities known.
    roundTripToServer(); // the notifier has the capabilities now
    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("a < b & c"));
    EXPECT_EQ(waitForCall(server, QStringLiteral("Notify"), 1).arguments.value(4).toString(),
              QStringLiteral("bob: a < b & c"));
}

TEST_F(DesktopNotifierTest, NoServerAndNoBusCostNothing)
{
    {
        // A bus without a notification server: the calls fail, nothing waits.
        DesktopNotifier notifier;
        notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("hi"));
        notifier.hidePrivateMessage();
        // Sent while the first Notify may still be unanswered, so it waits for that refusal, and
        // its own refusal takes a second round trip.
        notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("again"));
        roundTripToBus(); // every refusal has come back
        roundTripToBus(); // and so has the one of the message that waited for it
        EXPECT_EQ(notifier.notificationId(), 0u);
    }
    // The socket path does not exist, so this gives a connection object that is not connected.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tavlo-test-bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    DesktopNotifier notifier(none);
    notifier.showPrivateMessage(QStringLiteral("bob"), QStringLiteral("hi"));
    notifier.hidePrivateMessage();
    // Checked without running the event loop: on a dead connection the calls must leave no id
    // behind at once.
    EXPECT_EQ(notifier.notificationId(), 0u);
    // Takes the name out of Qt's process-wide list of connections.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
} // namespace tavlo
