#pragma once

// A blocking hand-over of events from producer threads (worker, ident) to one receiving
// thread, which runs the handler either in a loop or when woken on its own event loop.
// How its spins and sleeps fit the UI thread's slices, and what measured them: docs/threads.md.

#include "irc/irc_event.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
///
/// The strings the handler leaves in a record handed over from another thread (nick, user,
/// target, text) are released on the receiving thread, where they were made, before the
/// producer returns: the producer finds them empty. A delivery on the receiving thread
/// itself keeps them.
///
/// Waiting costs no CPU where it cannot pay: a side that waits spins only while more than one
/// core is available to it, and only about as long as a hand-over takes; then it sleeps.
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
    /// Receiving thread: waits at most `limit` for an event and handles it. False when none
    /// came in time, or the sink is closed.
    bool waitAndHandleFor(std::chrono::nanoseconds limit);
    /// Receiving thread: handles events until the sink is closed.
    void runUntilClosed();

    /// Any thread: releases every waiting producer and turns later deliveries into no-ops.
    void close();
    bool isClosed() const;

    /// Any thread: whether spinning can help, that is more than one core is available to
    /// this thread. Looked up again now and then, so a core taken offline is noticed.
    bool spinningPays();

private:
    /// Takes the event `state` shows as published and runs the handler on it; false when a
    /// close withdrew it first.
    bool take(std::uint32_t state);
    /// Waits, spinning first when that may pay, until `ready(state)` holds; `sleepingBit`
    /// marks this side as asleep so the other wakes it, `spinBudgetNs` is this side's spin,
    /// learnt from how long its waits take. Returns the state that satisfied `ready`.
    template <typename Ready>
    std::uint32_t waitFor(std::uint32_t sleepingBit, std::atomic<std::int64_t>& spinBudgetNs,
                          Ready ready,
                          std::optional<std::chrono::steady_clock::time_point> deadline = {});
    /// Wakes the other side when `previous` shows it asleep.
    void wakeIfSleeping(std::uint32_t previous);
    const Handler m_handler;
    const Wake m_wake;
    /// The delivery in progress (phase, closed flag, who sleeps); a futex word.
    std::atomic<std::uint32_t> m_state{0};
    IrcEvent* m_event = nullptr; ///< set by the producer before it publishes
    std::mutex m_producers;      ///< one delivery at a time
    std::atomic<std::thread::id> m_receiver;
    /// How long each side spins before it sleeps, in nanoseconds: the producer's (written
    /// under m_producers) and the receiver's (written by the receiving thread).
    std::atomic<std::int64_t> m_producerSpinNs{0};
    std::atomic<std::int64_t> m_receiverSpinNs{0};
    std::atomic<bool> m_manyCores{false};
    std::atomic<std::int64_t> m_coresCheckedAt{0}; ///< steady-clock nanoseconds
};

} // namespace tavlo
