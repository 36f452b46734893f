#pragma once

// The private-message notification as a freedesktop desktop notification over D-Bus.

#include "presentation/notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace tavlo {

/// PrivateMessageNotifier on org.freedesktop.Notifications: one notification with the
/// buttons "Open" and "Hide", shown for NotificationSeconds, each new one replacing the one
/// before. Every call is asynchronous, so a missing bus or notification server costs
/// nothing and waits for nothing. UI thread.
class DesktopNotifier final : public QObject, public PrivateMessageNotifier {
    Q_OBJECT

public:
    /// Talks to the notification server on `bus` (the session bus by default).
    explicit DesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    void showPrivateMessage(const QString& sender, const QString& plainText) override;
    void hidePrivateMessage() override;

    /// The server's id of the notification shown, 0 for none.
    quint32 notificationId() const { return m_id; }

Q_SIGNALS:
    /// The user chose "Open" (command NotificationOpenCommand): bring the window forward.
    /// `activationToken` is the server's token for that (empty when it sent none); on
    /// Wayland the window passes it on (XDG_ACTIVATION_TOKEN) to be let to the front.
    void openRequested(const QString& activationToken);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onActivationToken(uint id, const QString& token);

private:
    struct Message {
        QString sender;
        QString text;
    };
    void sendNotify(const Message& message);
    void notifyAnswered(QDBusPendingCallWatcher* watcher);
    void closeNotification(quint32 id);

    QDBusConnection m_bus;
    quint32 m_id = 0;
    /// A Notify is on its way: a newer message waits for its id so it can replace it.
    bool m_notifyPending = false;
    std::optional<Message> m_waiting;
    bool m_hideWhenAnswered = false;
    QString m_activationToken;                // sent just before the action it belongs to
    BodyFormat m_format = BodyFormat::Markup; // until the server says it takes none
};

} // namespace tavlo
