/*
 * Passes events from producer threads to one receiving thread through a bounded queue. A producer
 * moves its event into m_queued under the mutex; the receiver swaps the whole queue into m_batch
 * and runs the handler on it without the lock. Handled events go back through m_spent, and the
 * next producer to queue an event destroys them on its own thread. m_taking and m_receiverWaits
 * tell producers when the wake callback is not needed, and m_closed ends the waits of both sides.
 */
#include "irc/event_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tavlo {

// A capacity of 0 becomes 1, as a queue that is full while empty would block each producer until
// the close. The eventfd is non-blocking so that reading it without a signal cannot hang.
EventQueue::EventQueue(Handler handler, Wake wake, std::size_t capacity)
    : m_handler(std::move(handler)), m_wake(std::move(wake)),
      m_capacity(capacity == 0 ? 1 : capacity), m_roomFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_receiver(std::this_thread::get_id())
{
}

EventQueue::~EventQueue()
{
    close();
}

void EventQueue::deliver(IrcEvent& event)
{
    deliverWaiting(event, nullptr);
}

void EventQueue::deliver(IrcEvent& event, RoomWaiter& whileFull)
{
    deliverWaiting(event, &whileFull);
}

void EventQueue::deliverWaiting(IrcEvent& event, RoomWaiter* whileFull)
{
    if (!m_handler || m_closed.load(std::memory_order_acquire)) {
        return;
    }
    if (std::this_thread::get_id() == m_receiver.load(std::memory_order_relaxed)) {
        // The receiving thread itself (a failed direct send on the UI thread): waiting for
        // room would wait for itself, so the handler runs now.
        m_handler(event);
        return;
    }
    std::vector<IrcEvent> spent; // destroyed here, after the lock
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        if (m_queued.size() >= m_capacity && whileFull != nullptr &&
            !m_closed.load(std::memory_order_relaxed)) {
            // Unlocked because pollForRoom, which the waiter can call on this queue, takes the
            // same mutex. Another producer may use up the room before the lock is back, so
            // fullness is tested again below.
            lock.unlock();
            whileFull->waitForRoom(*this);
            lock.lock();
        }
        if (m_queued.size() >= m_capacity && !m_closed.load(std::memory_order_relaxed)) {
            ++m_fullWaits;
            m_room.wait(lock, [this] {
                return m_closed.load(std::memory_order_relaxed) || m_queued.size() < m_capacity;
            });
        }
        if (m_closed.load(std::memory_order_relaxed)) {
            return;
        }
        // Worked out before the push, while empty() still tells whether this event is the first. A
        // second event finds the queue non-empty and causes no further wake.
        wake = m_queued.empty() && !m_taking && !m_receiverWaits;
        m_queued.push_back(std::move(event));
        spent.swap(m_spent);
        if (m_receiverWaits) {
            m_arrived.notify_one();
        }
    }
    if (wake && m_wake) {
        m_wake();
    }
}

// Sleeps until there is room or one of the caller's descriptors is ready, whose revents are then
// filled in. False means only the descriptors are ready. True means room, a close or no way to
// poll; it reserves nothing, so deliverWaiting checks again. At most three descriptors fit, as the
// fourth slot is for m_roomFd.
bool EventQueue::pollForRoom(pollfd* fds, std::size_t count)
{
    constexpr std::size_t MaxFds = 4;
    if (count > MaxFds - 1 || !m_roomFd.valid()) {
        return true; // the caller then sleeps in deliver() as before
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load(std::memory_order_relaxed) || m_queued.size() < m_capacity) {
            return true;
        }
        ++m_fullWaits;
        // Set under the lock that saw the queue full, so the receiver cannot make room unnoticed.
        // A signal sent before poll() starts stays in the eventfd and ends the poll at once.
        m_roomPolled = true;
    }
    pollfd all[MaxFds];
    for (std::size_t i = 0; i < count; ++i) {
        all[i] = fds[i];
        all[i].revents = 0;
    }
    all[count] = {m_roomFd.get(), POLLIN, 0};
    for (;;) {
        const int rc = ::poll(all, static_cast<nfds_t>(count + 1), -1);
        if (rc < 0 && errno != EINTR) {
            break; // a failed poll: the caller sleeps in deliver() instead
        }
        bool ready = false;
        for (std::size_t i = 0; i < count && rc > 0; ++i) {
            fds[i].revents = all[i].revents;
            ready = ready || all[i].revents != 0;
        }
        std::lock_guard lock(m_mutex);
        if (all[count].revents != 0) {
            std::uint64_t value = 0;
            // Resets the counter; left set, it would make each later poll return immediately.
            [[maybe_unused]] const ssize_t n = ::read(m_roomFd.get(), &value, sizeof value);
        }
        // The queue decides, not the signal: if another producer has already filled the room, the
        // loop polls again.
        const bool room = m_closed.load(std::memory_order_relaxed) || m_queued.size() < m_capacity;
        if (room || ready) {
            m_roomPolled = false;
            return room;
        }
    }
    std::lock_guard lock(m_mutex);
    m_roomPolled = false;
    return true;
}

// Call with m_mutex held, which guards m_roomPolled. The system call is spared when nobody polls.
void EventQueue::signalRoomLocked()
{
    if (m_roomPolled) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_roomFd.get(), &one, sizeof one);
    }
}

void EventQueue::bindToCurrentThread()
{
    m_receiver.store(std::this_thread::get_id());
}

bool EventQueue::takeBatch()
{
    bool producerWaits = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load(std::memory_order_relaxed) || m_queued.empty()) {
            // Cleared under the same lock as the empty test, so the next producer sees it and
            // calls the wake.
            m_taking = false;
            return false;
        }
        producerWaits = m_queued.size() >= m_capacity;
        if (producerWaits) {
            signalRoomLocked();
        }
        // m_batch must be empty here, or handled events would be queued again; handlePending calls
        // returnBatch first.
        m_batch.swap(m_queued);
        m_next = 0;
        m_taking = true;
        ++m_batches;
    }
    if (producerWaits) {
        m_room.notify_all();
    }
    return true;
}

void EventQueue::returnBatch()
{
    if (m_batch.empty()) {
        return;
    }
    // Declared before the lock, so whatever is left in it is destroyed after the unlock.
    std::vector<IrcEvent> handled;
    handled.swap(m_batch);
    m_next = 0;
    std::lock_guard lock(m_mutex);
    if (m_spent.empty()) {
        m_spent.swap(handled);
    } else {
        // No producer came for the last batch yet (a quiet server): the next takes both.
        m_spent.insert(m_spent.end(), std::make_move_iterator(handled.begin()),
                       std::make_move_iterator(handled.end()));
    }
}

// True means time ran out with events left and m_taking still set: no producer will call the wake,
// so the caller must come back by itself. If time runs out after the second of five events, m_next
// is 2 and the next call starts with the third. The time is checked after an event, so one is
// handled even when `until` has passed.
bool EventQueue::handlePending(Clock::time_point until)
{
    m_receiver.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (m_handling) {
        return false; // a handler's nested event loop: its caller goes on when it returns
    }
    const bool timed = until != Clock::time_point::max();
    for (;;) {
        if (m_next == m_batch.size()) {
            returnBatch();
            if (!takeBatch()) {
                return false;
            }
        }
        if (m_closed.load(std::memory_order_acquire)) {
            m_batch.clear(); // dropped unhandled
            m_next = 0;
            std::lock_guard lock(m_mutex);
            m_taking = false;
            return false;
        }
        m_handling = true;
        // The reference stays valid while the handler runs, because a nested call returns above
        // before it touches m_batch.
        m_handler(m_batch[m_next]);
        m_handling = false;
        ++m_next;
        if (timed && Clock::now() >= until) {
            if (m_next < m_batch.size()) {
                return true; // still taking: no wake until the caller comes back
            }
            returnBatch();
            std::lock_guard lock(m_mutex);
            if (m_queued.empty() || m_closed.load(std::memory_order_relaxed)) {
                m_taking = false;
                return false;
            }
            return true;
        }
    }
}

// `limit` bounds only the wait for a first event, not the handling.
bool EventQueue::waitAndHandleFor(std::chrono::nanoseconds limit)
{
    m_receiver.store(std::this_thread::get_id(), std::memory_order_relaxed);
    {
        std::unique_lock lock(m_mutex);
        m_receiverWaits = true;
        const bool arrived = m_arrived.wait_for(lock, limit, [this] {
            return m_closed.load(std::memory_order_relaxed) || !m_queued.empty();
        });
        // Producers still skip the wake after this, as the queue is not empty until takeBatch sets
        // m_taking.
        m_receiverWaits = false;
        if (!arrived || m_closed.load(std::memory_order_relaxed)) {
            return false;
        }
    }
    handlePending();
    return true;
}

bool EventQueue::waitAndHandle()
{
    m_receiver.store(std::this_thread::get_id(), std::memory_order_relaxed);
    {
        std::unique_lock lock(m_mutex);
        m_receiverWaits = true;
        m_arrived.wait(
            lock, [this] { return m_closed.load(std::memory_order_relaxed) || !m_queued.empty(); });
        m_receiverWaits = false;
        // A close wins over events still queued: they are not handled.
        if (m_closed.load(std::memory_order_relaxed)) {
            return false;
        }
    }
    handlePending();
    return true;
}

void EventQueue::runUntilClosed()
{
    while (waitAndHandle()) {
    }
}

void EventQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        // Stored under the mutex, so a waiter between testing its condition and falling asleep
        // cannot miss the notification.
        m_closed.store(true, std::memory_order_release);
        signalRoomLocked();
    }
    m_room.notify_all();
    m_arrived.notify_all();
}

bool EventQueue::isClosed() const
{
    return m_closed.load(std::memory_order_acquire);
}

// Leaves out events already taken into m_batch but not yet handled.
std::size_t EventQueue::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_queued.size();
}

std::size_t EventQueue::batchesTaken() const
{
    std::lock_guard lock(m_mutex);
    return m_batches;
}

// Counts waits, not deliveries: one that polls for room and then finds the queue full again counts
// twice.
std::size_t EventQueue::producerWaits() const
{
    std::lock_guard lock(m_mutex);
    return m_fullWaits;
}

} // namespace tavlo
