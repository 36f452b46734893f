/*
 * Asks logind over the system bus for an idle inhibitor and turns to the session's ScreenSaver
 * service only when that bus is not connected or the call fails. setActive() records the wish in
 * m_wanted, and the replies, which arrive later, compare themselves with it, so a switch made
 * during a call still counts. m_pending keeps a second request from starting while one is under
 * way. A grant is held either as a descriptor or as a cookie, and release() gives up both kinds.
 */
#include "app/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tavlo {

namespace {

const QString LogindService = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString ScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString AppName = QStringLiteral("Tavlo");
const QString Reason = QStringLiteral("Staying connected to IRC");

} // namespace

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent) {}

SleepInhibitor::~SleepInhibitor()
{
    m_wanted = false;
    release();
}

bool SleepInhibitor::isHeld() const
{
    return m_logindLock.isValid() || m_screenSaverHeld;
}

// Switching on twice sends one request. When both services have refused, nothing is held or
// pending, so the next setActive(true) tries again from logind.
void SleepInhibitor::setActive(bool on)
{
    m_wanted = on;
    if (!on) {
        release();
        return;
    }
    if (!isHeld() && !m_pending) {
        requestLogind();
    }
}

void SleepInhibitor::requestLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        requestScreenSaver();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindInterface,
                                                       QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode; "block" holds idleness off
    // for as long as the descriptor stays open.
    call << QStringLiteral("idle") << AppName << Reason << QStringLiteral("block");
    m_pending = true;
    // The watcher is a child of this object, so destroying the inhibitor during a call also ends
    // the watcher, and the lambda cannot run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before the fallback below, because requestScreenSaver() sets it again for its
        // own call.
        m_pending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            if (m_wanted) {
                requestScreenSaver();
            }
            return;
        }
        // If the wish was withdrawn meanwhile, the descriptor is not stored, so isHeld() stays
        // false.
        if (m_wanted) {
            m_logindLock = reply.value(); // held until released
        }
    });
}

void SleepInhibitor::requestScreenSaver()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // This service uses one name for both the bus service and the interface, hence
    // ScreenSaverService twice.
    QDBusMessage call = QDBusMessage::createMethodCall(
        ScreenSaverService, ScreenSaverPath, ScreenSaverService, QStringLiteral("Inhibit"));
    call << AppName << Reason;
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            return;
        }
        // Unlike the descriptor, a cookie ends nothing by being dropped. It is therefore recorded
        // even when no longer wanted, so that release() can hand it back.
        m_screenSaverCookie = reply.value();
        m_screenSaverHeld = true;
        if (!m_wanted) {
            release(); // switched off while the call was under way
        }
    });
}

void SleepInhibitor::release()
{
    // Dropping the descriptor closes it, which ends the logind inhibitor.
    m_logindLock = QDBusUnixFileDescriptor();
    if (m_screenSaverHeld) {
        // The flag, not the cookie's value, says whether there is something to give back; clearing
        // it first means a repeated release() sends no second UnInhibit.
        m_screenSaverHeld = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(ScreenSaverService, ScreenSaverPath,
                                               ScreenSaverService, QStringLiteral("UnInhibit"));
            call << m_screenSaverCookie;
            bus.asyncCall(call);
        }
    }
}

} // namespace tavlo
