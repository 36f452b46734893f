#pragma once

// A bounded queue of owned events from producer threads (worker, ident) to one receiving
// thread, which takes them in batches: from a loop of its own, or when woken on its event
// loop. How the UI thread's slices take them, and what measured it: docs/threads.md.

#include "irc/irc_event.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct pollfd;

namespace tavlo {

class EventQueue;

/// What a producer does while the queue is full, instead of only sleeping: the session's
/// receive loop reads ahead on its socket and answers PINGs (EventQueue::pollForRoom).
class RoomWaiter {
public:
    virtual ~RoomWaiter() = default;
    /// Producer's thread, the queue full: returns once it has room or is closed, or when the
    /// waiter gives up (the delivery then sleeps for room as usual).
    virtual void waitForRoom(EventQueue& queue) = 0;
};

/// EventSink that moves each event into a bounded queue; the receiving thread handles the
/// events in the order they came.
///
/// A producer never waits for the handler, only for room: when the queue holds `capacity`
/// events it sleeps until the receiver has taken them (the socket then holds the server
/// back), so nothing is dropped. The wake is called once when the queue goes from empty to
/// non-empty while the receiver is not taking events, not once per event.
///
/// The receiving thread is the one that made the queue, or the last one that called
/// bindToCurrentThread(), handlePending() or waitAndHandle(). A delivery from that thread
/// itself calls the handler directly (it cannot wait for itself).
///
/// The events are destroyed on a producer's thread, where their strings were made: a batch
/// the receiver has handled goes back with the next delivery. Freed on another core, every
/// string would cost the allocator's lock and its cache lines twice over.
///
/// Close: waiting producers are released, later deliveries do nothing, and the events still
/// queued are dropped unhandled; an event being handled is finished. Destroy the queue only
/// after every producer has left (close it, then join the producing threads).
class EventQueue : public EventSink {
public:
    using Handler = std::function<void(IrcEvent&)>;
    /// Called on the producer's thread when the queue went from empty to non-empty; the
    /// receiver answers by calling handlePending() on its own thread soon.
    using Wake = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    /// Room for this many events before a producer waits: a burst's worth of batches at
    /// once, a few hundred kilobytes.
    static constexpr std::size_t DefaultCapacity = 1024;

    /// A null handler means no receiver: deliveries do nothing.
    explicit EventQueue(Handler handler, Wake wake = {}, std::size_t capacity = DefaultCapacity);
    ~EventQueue() override;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    /// Any thread: queues the event (its content moves; the producer finds it empty).
    void deliver(IrcEvent& event) override;
    /// As deliver(), but a full queue hands the wait to `whileFull` first.
    void deliver(IrcEvent& event, RoomWaiter& whileFull);

    /// Producer (one at a time), from a RoomWaiter: sleeps in poll() on `fds` and the queue's
    /// room signal. True when the queue has room or is closed; false when one of `fds` has
    /// its revents set first (each is filled in as poll() left it).
    bool pollForRoom(pollfd* fds, std::size_t count);

    /// Makes the calling thread the receiving thread.
    void bindToCurrentThread();
    /// Receiving thread: handles queued events in order until none is left or `until` has
    /// passed (looked at between events). True when events are left: the caller comes
    /// back for them, and no wake is called for them meanwhile.
    bool handlePending(Clock::time_point until = Clock::time_point::max());
    /// Receiving thread: waits for events, at most `limit`, and handles what came. False
    /// when nothing came in time or the queue is closed.
    bool waitAndHandleFor(std::chrono::nanoseconds limit);
    /// Receiving thread: waits for events and handles them. False once the queue is closed.
    bool waitAndHandle();
    /// Receiving thread: handles events until the queue is closed.
    void runUntilClosed();

    /// Receiving thread: a handler runs now (a nested event loop's caller).
    bool handling() const { return m_handling; }

    /// Any thread: releases every waiting producer and turns later deliveries into no-ops.
    void close();
    bool isClosed() const;

    /// Any thread: events queued and not yet taken by the receiver (for tests and benchmarks).
    std::size_t pending() const;
    /// Any thread: how many batches the receiver took, and how often a producer had to wait
    /// for room (for the benchmarks).
    std::size_t batchesTaken() const;
    std::size_t producerWaits() const;

private:
    /// Both deliveries; `whileFull` may be null.
    void deliverWaiting(IrcEvent& event, RoomWaiter* whileFull);
    /// Receiving thread: moves the queued events into m_batch; false when there were none.
    bool takeBatch();
    /// Receiving thread: hands the handled batch back for a producer to destroy.
    void returnBatch();
    /// Under m_mutex: wakes a producer in pollForRoom().
    void signalRoomLocked();

    const Handler m_handler;
    const Wake m_wake;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;    ///< producers wait here while the queue is full
    std::condition_variable m_arrived; ///< a receiver in waitAndHandle() waits here
    std::vector<IrcEvent> m_queued;    ///< under m_mutex
    std::vector<IrcEvent> m_spent;     ///< handled, for a producer to destroy; under m_mutex
    std::atomic<bool> m_closed{false}; ///< written under m_mutex
    /// The receiver is taking events and will look at the queue again before it stops, so
    /// a delivery needs no wake; under m_mutex.
    bool m_taking = false;
    bool m_receiverWaits = false; ///< under m_mutex
    /// A producer sleeps in pollForRoom(); under m_mutex. It is woken through m_roomFd, an
    /// eventfd that stays readable until that producer drains it.
    bool m_roomPolled = false;
    unique_fd m_roomFd;
    /// Receiving thread only: a handler runs (a nested event loop must not take the batch
    /// from under it).
    bool m_handling = false;
    std::size_t m_batches = 0;   ///< under m_mutex
    std::size_t m_fullWaits = 0; ///< under m_mutex
    /// Receiving thread only: the batch being handled and the next event in it.
    std::vector<IrcEvent> m_batch;
    std::size_t m_next = 0;
    std::atomic<std::thread::id> m_receiver;
};

} // namespace tavlo
