#pragma once

// A stand-in org.freedesktop.Notifications on its own connection to the test's session bus:
// it records every call and answers as a notification server would.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>

#include <mutex>

namespace tavlo::test {

/// One recorded method call.
struct RecordedCall {
    QString member;
    QString signature;
    QList<QVariant> arguments;
};

class FakeNotificationServer final : public QDBusVirtualObject {
public:
    /// Capabilities reported by GetCapabilities.
    explicit FakeNotificationServer(QStringList capabilities);
    ~FakeNotificationServer() override;

    /// Connects, registers the object and takes the service name. False when it could not.
    bool start();

    /// Calls of `member` so far (all calls when empty).
    QList<RecordedCall> calls(const QString& member = {}) const;
    /// Holds back the answers to Notify until releaseNotifyAnswers().
    void holdNotifyAnswers(bool hold);
    /// Sends every answer held back.
    void releaseNotifyAnswers();

    /// Emits the server's signals.
    void emitActionInvoked(quint32 id, const QString& key);
    void emitNotificationClosed(quint32 id, quint32 reason);
    void emitActivationToken(quint32 id, const QString& token);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    mutable std::mutex m_mutex; // calls arrive on the bus's thread
    QList<RecordedCall> m_calls;
    QList<QDBusMessage> m_held;
    bool m_hold = false;
    quint32 m_nextId = 40;
};

} // namespace tavlo::test
