/*
 * Plays the desktop's notification service on the session bus: it records the calls made to it,
 * answers them and sends the service's signals when a test asks. Calls arrive in handleMessage,
 * which can hold back the answers to Notify until releaseNotifyAnswers sends them. The mutex
 * guards the recorded calls, the held answers, the hold flag and the id counter, which the test's
 * own calls and handleMessage share. start() must have succeeded before a client can reach it.
 */
#include "presentation/fake_notification_server.h"

namespace tavlo::test {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

// A named connection of its own keeps the fake apart from QDBusConnection::sessionBus(), so
// messages really cross the bus. The name is fixed, so use one fake at a time.
FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("fake-notification-server"))),
      m_capabilities(std::move(capabilities))
{
}

// Gives the service name back and closes the connection, so the next test's fake can claim both
// again.
FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(Service);
    m_bus.unregisterObject(Path);
    QDBusConnection::disconnectFromBus(m_bus.name());
}

bool FakeNotificationServer::start()
{
    // The object comes before the service name, so a client that sees the name already finds
    // something that answers.
    return m_bus.isConnected() && m_bus.registerVirtualObject(Path, this) &&
           m_bus.registerService(Service);
}

QList<RecordedCall> FakeNotificationServer::calls(const QString& member) const
{
    const std::lock_guard lock(m_mutex);
    // An empty name returns the calls of all members.
    if (member.isEmpty()) {
        return m_calls;
    }
    QList<RecordedCall> matching;
    for (const RecordedCall& call : m_calls) {
        if (call.member == member) {
            matching << call;
        }
    }
    return matching;
}

void FakeNotificationServer::holdNotifyAnswers(bool hold)
{
    const std::lock_guard lock(m_mutex);
    // Applies to Notify calls that arrive from now on; switching it off here does not send the
    // answers already held.
    m_hold = hold;
}

void FakeNotificationServer::releaseNotifyAnswers()
{
    QList<QDBusMessage> held;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock and sent after it is released, in the order the calls came.
        held.swap(m_held);
        m_hold = false;
    }
    for (const QDBusMessage& answer : held) {
        m_bus.send(answer);
    }
}

void FakeNotificationServer::emitActionInvoked(quint32 id, const QString& key)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActionInvoked"));
    // The streamed types form the signal's signature, here "us", so the id must stay a quint32. It
    // is not checked against the ids given out, which lets a test act as another program's
    // notification.
    signal << id << key;
    m_bus.send(signal);
}

void FakeNotificationServer::emitNotificationClosed(quint32 id, quint32 reason)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Interface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    m_bus.send(signal);
}

void FakeNotificationServer::emitActivationToken(quint32 id, const QString& token)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActivationToken"));
    signal << id << token;
    m_bus.send(signal);
}

QString FakeNotificationServer::introspect(const QString&) const
{
    return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"/>");
}

bool FakeNotificationServer::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& connection)
{
    // Calls to other interfaces are turned down and not recorded.
    if (message.interface() != Interface) {
        return false;
    }
    QDBusMessage answer;
    bool hold = false;
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the answer goes out, so a test can see a call whose answer the client
        // does not have yet.
        m_calls << RecordedCall{message.member(), message.signature(), message.arguments()};
        if (message.member() == u"GetCapabilities") {
            answer = message.createReply(QVariant(m_capabilities));
        } else if (message.member() == u"Notify") {
            // A server keeps the id it is asked to replace, else gives a new one.
            const quint32 replaces = message.arguments().value(1).toUInt();
            // Replacing 41 answers 41 and leaves the counter alone; 0 takes the next number. The
            // id is settled now, even if the answer is held.
            answer =
                message.createReply(QVariant::fromValue(replaces != 0 ? replaces : ++m_nextId));
            hold = m_hold;
            if (hold) {
                m_held << answer;
            }
        } else if (message.member() == u"CloseNotification") {
            answer = message.createReply();
        } else {
            // An unknown member is recorded too, and gets an error at once instead of leaving the
            // caller to time out.
            answer = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
    }
    if (!hold) {
        connection.send(answer);
    }
    return true;
}

} // namespace tavlo::test
