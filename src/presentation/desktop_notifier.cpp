/*
 * Shows private messages as one desktop notification through asynchronous D-Bus calls, and turns a
 * click on it into openRequested(). The server's id, kept in m_id, ties the parts together:
 * sendNotify() passes it to replace the notification shown, closing needs it, and the signal slots
 * ignore other ids. While a Notify is unanswered the id is not settled, so show and hide requests
 * are only noted, and notifyAnswered() carries them out.
 */
#include "presentation/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace tavlo {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default"); // a click on the notification itself

/// A server that does not answer within this is given up; nothing waits for it meanwhile.
constexpr int CallTimeoutMs = 5000;

QString commandKey(int command)
{
    return QString::number(command);
}

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    // Without a bus no signal is subscribed and nothing is ever sent, so m_id stays 0.
    if (!m_bus.isConnected()) {
        return;
    }
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    // Whether the body is read as markup decides the escaping; asked once, not per message.
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(call(QStringLiteral("GetCapabilities")), CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // An error or a timeout leaves the format at Markup, as does the time before the answer
        // comes.
        if (reply.isValid() && !reply.value().contains(QStringLiteral("body-markup"))) {
            m_format = BodyFormat::Plain;
        }
        w->deleteLater();
    });
}

void DesktopNotifier::showPrivateMessage(const QString& sender, const QString& plainText)
{
    if (!m_bus.isConnected()) {
        return;
    }
    Message message{sender, plainText};
    // If A, B and C arrive quickly, A is sent, B waits and C overwrites B. When A's answer brings
    // id 7, C goes out with 7 as the id to replace, and B is never shown.
    if (m_notifyPending) {
        // Only the newest waits; it replaces the one being shown once that has its id.
        m_waiting = std::move(message);
        // A newer message cancels an earlier hide. With the flag left set, notifyAnswered() would
        // close the notification first, and this message would appear as a new one instead of
        // replacing it.
        m_hideWhenAnswered = false;
        return;
    }
    sendNotify(message);
}

void DesktopNotifier::hidePrivateMessage()
{
    // The notification on its way has no known id to close yet, so the hide is kept for
    // notifyAnswered(). The waiting message is dropped, or it would pop up after the hide.
    if (m_notifyPending) {
        m_waiting.reset();
        m_hideWhenAnswered = true;
        return;
    }
    if (m_id != 0) {
        closeNotification(m_id);
        // Cleared without waiting for the server's NotificationClosed, so the next message does
        // not try to replace a closed notification.
        m_id = 0;
    }
}

void DesktopNotifier::sendNotify(const Message& message)
{
    // The list alternates key and label. Keys are strings on the bus, so the command numbers
    // travel as text and onActionInvoked() compares them in the same form.
    const QStringList actions{
        DefaultAction,
        QStringLiteral("Open"),
        commandKey(NotificationOpenCommand),
        QStringLiteral("Open"),
        commandKey(NotificationHideCommand),
        QStringLiteral("Hide"),
    };
    // The urgency hint has to be a byte (1 is normal); a plain int would go out as a 32-bit
    // integer.
    const QVariantMap hints{
        {QStringLiteral("category"), QStringLiteral("im.received")},
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
    };
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The order and types of these arguments are the Notify signature: application name, id to
    // replace (0 for a new notification), icon, title, body, actions, hints and the timeout in
    // milliseconds as a signed 32-bit number.
    notify << QStringLiteral("Tavlo") << m_id << QString()
           << QString::fromUtf16(PrivateMessageTitle)
           << privateMessageBody(message.sender, message.text, m_format) << actions << hints
           << static_cast<qint32>(NotificationSeconds * 1000);
    m_notifyPending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::notifyAnswered);
}

void DesktopNotifier::notifyAnswered(QDBusPendingCallWatcher* watcher)
{
    const QDBusPendingReply<quint32> reply = *watcher;
    watcher->deleteLater();
    // Must be cleared before the hide below, since hidePrivateMessage() would otherwise only set
    // its flag again. A failed call clears it too, so later messages are still sent.
    m_notifyPending = false;
    if (reply.isValid()) {
        m_id = reply.value();
    }
    if (m_hideWhenAnswered) {
        m_hideWhenAnswered = false;
        hidePrivateMessage();
    }
    // Never follows a hide carried out above: showing clears the hide flag, and hiding empties
    // m_waiting.
    if (m_waiting) {
        const Message next = std::move(*m_waiting);
        m_waiting.reset();
        sendNotify(next);
    }
}

void DesktopNotifier::closeNotification(quint32 id)
{
    QDBusMessage close = call(QStringLiteral("CloseNotification"));
    close << id;
    // Nobody needs the answer; the call must not wait for one either.
    m_bus.asyncCall(close, CallTimeoutMs);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // The signal reaches every client of the server: only our notification counts.
    if (id == 0 || id != m_id) {
        return;
    }
    if (actionKey == commandKey(NotificationHideCommand)) {
        hidePrivateMessage();
    } else if (actionKey == commandKey(NotificationOpenCommand) || actionKey == DefaultAction) {
        // The token is taken out of the member before the signal is emitted, so it is handed on
        // only once.
        Q_EMIT openRequested(std::exchange(m_activationToken, QString()));
    }
    // A token sent ahead of any other action is dropped here, so it cannot reach a later "Open".
    m_activationToken.clear();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    if (id != 0 && id == m_id) {
        m_id = 0; // expired or dismissed: the next message is a new notification
    }
}

void DesktopNotifier::onActivationToken(uint id, const QString& token)
{
    if (id != 0 && id == m_id) {
        m_activationToken = token;
    }
}

} // namespace tavlo
