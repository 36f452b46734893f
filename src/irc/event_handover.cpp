#include "irc/event_handover.h"

#include <chrono>

namespace tavlo {

namespace {

// A flood hands over one event per line: sleeping on the condition variable after each one
// costs two wake-ups per line, many times the parsing. Both sides first spin this long,
// which covers a quick handler or the next line on another core (including the receive
// call between two buffers of lines), then sleep as before. 5 us was too short for the
// receive: the flood then cost 3 to 8 us of CPU a line instead of about 2.
constexpr std::chrono::microseconds SpinBeforeSleep{50};

/// Spins until `ready` holds or the time is up; true when it holds.
template <typename Ready> bool spinBriefly(Ready ready)
{
    const auto end = std::chrono::steady_clock::now() + SpinBeforeSleep;
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            return true;
        }
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= end) {
            return false;
        }
    }
}

} // namespace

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
    m_wakeHint.store(true);
    m_changed.notify_all();
    const auto finished = [&slot] {
        const SlotState state = slot.state.load();
        return state == SlotState::Done || state == SlotState::Withdrawn;
    };
    lock.unlock();
    if (m_wake) {
        m_wake();
    }
    spinBriefly(finished);
    lock.lock();
    // A taken event is always finished: the handler still uses it after a close. The check
    // under the lock also makes sure the receiver no longer touches `slot`.
    m_changed.wait(lock, finished);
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
    spinBriefly([this] { return m_wakeHint.load(); });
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
    m_wakeHint.store(true);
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
    m_wakeHint.store(m_closed);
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
