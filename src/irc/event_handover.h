#pragma once

// A blocking hand-over of events from producer threads (worker, ident) to one receiving
// thread, which runs the handler either in a loop or when woken on its own event loop.

#include "irc/irc_event.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavlo {

/// EventSink that hands each event to one receiving thread and blocks the producer until the
/// handler returned (or the sink was closed before the handler took the event).
///
/// The receiving thread is the one that made the sink, or the last one that called
/// bindToCurrentThread(), runUntilClosed(), waitAndHandle() or handlePending(). A delivery
/// from that thread itself calls the handler directly. Producers are served one at a time.
/// An event the handler has already taken is always finished before its producer returns,
/// even when the sink is closed meanwhile. Destroy the sink only after every producer has
/// left (close it, then join the producing threads).
class HandOverSink : public EventSink {
public:
    using Handler = std::function<void(IrcEvent&)>;
    /// Called from the producer's thread after it published an event; the receiver answers
    /// by calling handlePending() on its own thread soon.
    using Wake = std::function<void()>;

    /// A null handler means no receiver: deliveries do nothing.
    explicit HandOverSink(Handler handler, Wake wake = {});
    ~HandOverSink() override;
    HandOverSink(const HandOverSink&) = delete;
    HandOverSink& operator=(const HandOverSink&) = delete;

    /// Any thread. Returns when the receiver has handled `event`, at once when closed.
    void deliver(IrcEvent& event) override;

    /// Makes the calling thread the receiving thread.
    void bindToCurrentThread();
    /// Receiving thread: handles the published event, if any. True when one was handled.
    bool handlePending();
    /// Receiving thread: waits for an event and handles it. False once the sink is closed.
    bool waitAndHandle();
    /// Receiving thread: handles events until the sink is closed.
    void runUntilClosed();

    /// Any thread: releases every waiting producer and turns later deliveries into no-ops.
    void close();
    bool isClosed() const;

private:
    enum class SlotState { Published, Taken, Done, Withdrawn };
    struct Slot {
        IrcEvent* event;
        /// Written under m_mutex only; read without it while spinning.
        std::atomic<SlotState> state;
    };

    /// Takes the published slot and runs the handler on it; `lock` is held on entry and exit.
    void handleSlot(std::unique_lock<std::mutex>& lock);

    const Handler m_handler;
    const Wake m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_receiver;
    Slot* m_slot = nullptr; ///< the one delivery in progress (published or taken)
    bool m_closed = false;
    /// True while a slot waits to be taken, or once closed; written under m_mutex, read
    /// without it by a receiver spinning before it sleeps.
    std::atomic<bool> m_wakeHint{false};
};

} // namespace tavlo
