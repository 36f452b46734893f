/*
 * Turns a press that stays near its start into a held() signal, with a single-shot timer as the
 * record of a waiting press. press() starts or restarts it, move() past the slop or cancel() stops
 * it, and expiry emits the stored screen position.
 */
#include "platform/hold_gesture.h"

#include <QApplication>

namespace tavlo {

HoldGesture::HoldGesture(QObject* parent, int slop) : QObject(parent), m_slop(slop)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT held(m_pressGlobalPos); });
}

void HoldGesture::press(QPoint localPos, QPoint globalPos)
{
    m_pressPos = localPos;
    m_pressGlobalPos = globalPos;
    m_timer.start();
}

bool HoldGesture::isPastSlop(QPoint localPos) const
{
    // Read each time: the drag distance follows the desktop's setting.
    const int slop = m_slop >= 0 ? m_slop : QApplication::startDragDistance();
    return (localPos - m_pressPos).manhattanLength() > slop;
}

bool HoldGesture::move(QPoint localPos)
{
    // Once the timer is stopped or has fired, further moves return false.
    if (!m_timer.isActive() || !isPastSlop(localPos)) {
        return false;
    }
    m_timer.stop();
    return true;
}

void HoldGesture::cancel()
{
    m_timer.stop();
}

} // namespace tavlo
