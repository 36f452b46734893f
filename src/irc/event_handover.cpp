#include "irc/event_handover.h"

namespace tavlo {

HandOverSink::HandOverSink(Handler handler, Wake wake)
    : m_handler(std::move(handler)), m_wake(std::move(wake)), m_receiver(std::this_thread::get_id())
{
}

HandOverSink::~HandOverSink()
{
    close();
}

void HandOverSink::deliver(IrcEvent& event)
{
    if (!m_handler) {
        return;
    }
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        return;
    }
    if (std::this_thread::get_id() == m_receiver) {
        // The receiving thread itself (a failed direct send on the UI thread): nobody to
        // wait for, so the handler runs now.
        lock.unlock();
        m_handler(event);
        return;
    }
    // One producer at a time: wait until the slot is free.
    m_changed.wait(lock, [this] { return m_closed || !m_slot; });
    if (m_closed) {
        return;
    }
    Slot slot{&event, SlotState::Published};
    m_slot = &slot;
    m_changed.notify_all();
    if (m_wake) {
        lock.unlock();
        m_wake();
        lock.lock();
    }
    // A taken event is always finished: the handler still uses it after a close.
    m_changed.wait(lock, [&slot] {
        return slot.state == SlotState::Done || slot.state == SlotState::Withdrawn;
    });
}

void HandOverSink::bindToCurrentThread()
{
    std::lock_guard lock(m_mutex);
    m_receiver = std::this_thread::get_id();
}

bool HandOverSink::handlePending()
{
    std::unique_lock lock(m_mutex);
    m_receiver = std::this_thread::get_id();
    if (!m_slot || m_slot->state != SlotState::Published) {
        return false;
    }
    handleSlot(lock);
    return true;
}

bool HandOverSink::waitAndHandle()
{
    std::unique_lock lock(m_mutex);
    m_receiver = std::this_thread::get_id();
    m_changed.wait(
        lock, [this] { return m_closed || (m_slot && m_slot->state == SlotState::Published); });
    if (m_closed) {
        return false;
    }
    handleSlot(lock);
    return true;
}

void HandOverSink::runUntilClosed()
{
    while (waitAndHandle()) {
    }
}

void HandOverSink::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    if (m_slot && m_slot->state == SlotState::Published) {
        m_slot->state = SlotState::Withdrawn;
        m_slot = nullptr;
    }
    m_changed.notify_all();
}

bool HandOverSink::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void HandOverSink::handleSlot(std::unique_lock<std::mutex>& lock)
{
    Slot* slot = m_slot;
    slot->state = SlotState::Taken;
    lock.unlock();
    if (m_handler) {
        m_handler(*slot->event);
    }
    lock.lock();
    slot->state = SlotState::Done;
    m_slot = nullptr;
    m_changed.notify_all();
}

} // namespace tavlo
