#include "irc/event_handover.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace tavlo {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// The state word: the phase of the one delivery in progress, and flags.
constexpr std::uint32_t PhaseMask = 3;
constexpr std::uint32_t Empty = 0;     ///< no event; a producer may publish
constexpr std::uint32_t Published = 1; ///< an event waits for the receiver
constexpr std::uint32_t Taken = 2;     ///< the handler runs on it
constexpr std::uint32_t Finished = 3;  ///< handled, or withdrawn by a close; its producer resets
constexpr std::uint32_t Closed = 4;
constexpr std::uint32_t ProducerSleeping = 8;
constexpr std::uint32_t ReceiverSleeping = 16;
constexpr std::uint32_t Sleeping = ProducerSleeping | ReceiverSleeping;

constexpr std::uint32_t phase(std::uint32_t state)
{
    return state & PhaseMask;
}

// A flood hands over one event per line, and sleeping costs two system calls and a wake-up
// on each side, many times the parsing. So a side that waits spins first, but only for about
// as long as its waits lately took (the receiver's: parsing the next line, now and then a
// receive; the producer's: the handler). Spinning longer, on a single core, or where the
// other side is not running anyway (a busy handler, a quiet server, an overloaded machine)
// only takes the time from the side being waited for.

/// Longest spin of either side.
constexpr nanoseconds MaxSpin{20'000};
/// Shortest spin worth starting: a hand-over between two awake threads.
constexpr nanoseconds MinSpin{1'000};
/// How often the number of usable cores is looked up again.
constexpr nanoseconds CoresRecheck{1'000'000'000};

/// Moves `budget` a quarter of the way to what a wait of `waited` asks for: twice that, or
/// nothing when it lasted longer than any spin would cover.
void learnSpin(std::atomic<std::int64_t>& budget, nanoseconds waited)
{
    const std::int64_t target =
        waited > MaxSpin ? 0 : std::min(2 * waited.count() + MinSpin.count(), MaxSpin.count());
    std::int64_t next = budget.load(std::memory_order_relaxed);
    next += (target - next) / 4;
    budget.store(next < MinSpin.count() / 2 && target == 0 ? 0 : next, std::memory_order_relaxed);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count();
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#endif
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               const timespec* timeout = nullptr)
{
    // Returns at once when the word no longer holds `expected`; spurious returns are fine.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
              timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
}

bool severalCoresAvailable()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return false;
    }
    return CPU_COUNT(&cpus) > 1;
}

static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
              "the state word is used as a futex");

} // namespace

HandOverSink::HandOverSink(Handler handler, Wake wake)
    : m_handler(std::move(handler)), m_wake(std::move(wake)), m_receiver(std::this_thread::get_id())
{
    m_manyCores.store(severalCoresAvailable());
    m_coresCheckedAt.store(nowNs());
}

HandOverSink::~HandOverSink()
{
    close();
}

bool HandOverSink::spinningPays()
{
    const std::int64_t now = nowNs();
    if (now - m_coresCheckedAt.load(std::memory_order_relaxed) >= CoresRecheck.count()) {
        m_coresCheckedAt.store(now, std::memory_order_relaxed);
        m_manyCores.store(severalCoresAvailable(), std::memory_order_relaxed);
    }
    return m_manyCores.load(std::memory_order_relaxed);
}

void HandOverSink::wakeIfSleeping(std::uint32_t previous)
{
    if ((previous & Sleeping) != 0) {
        futexWakeAll(m_state);
    }
}

template <typename Ready>
std::uint32_t HandOverSink::waitFor(std::uint32_t sleepingBit,
                                    std::atomic<std::int64_t>& spinBudgetNs, Ready ready,
                                    std::optional<Clock::time_point> deadline)
{
    std::uint32_t state = m_state.load(std::memory_order_acquire);
    if (ready(state)) {
        return state;
    }
    const Clock::time_point start = Clock::now();
    const nanoseconds budget(spinBudgetNs.load(std::memory_order_relaxed));
    if (budget >= MinSpin / 2 && m_manyCores.load(std::memory_order_relaxed)) {
        const Clock::time_point end = start + budget;
        for (unsigned i = 1;; ++i) {
            cpuRelax();
            state = m_state.load(std::memory_order_acquire);
            if (ready(state)) {
                learnSpin(spinBudgetNs, Clock::now() - start);
                return state;
            }
            if (i % 16 == 0 && Clock::now() >= end) {
                break;
            }
        }
    }
    spinningPays(); // on the way to sleep, where the look-up costs little by comparison
    for (;;) {
        if (ready(state)) {
            break;
        }
        // Say that this side sleeps, then sleep unless the word changed meanwhile.
        if ((state & sleepingBit) == 0 &&
            !m_state.compare_exchange_weak(state, state | sleepingBit, std::memory_order_acquire,
                                           std::memory_order_acquire)) {
            continue;
        }
        if (deadline) {
            const nanoseconds left = *deadline - Clock::now();
            if (left <= nanoseconds::zero()) {
                // Given up: no longer asleep, so nobody makes a call to wake this side.
                while ((state & sleepingBit) != 0 && !ready(state) &&
                       !m_state.compare_exchange_weak(state, state & ~sleepingBit,
                                                      std::memory_order_acquire,
                                                      std::memory_order_acquire)) {
                }
                return m_state.load(std::memory_order_acquire);
            }
            const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                                   static_cast<long>(left.count() % 1'000'000'000)};
            futexWait(m_state, state | sleepingBit, &timeout);
        } else {
            futexWait(m_state, state | sleepingBit);
        }
        state = m_state.load(std::memory_order_acquire);
    }
    learnSpin(spinBudgetNs, Clock::now() - start);
    return state;
}

void HandOverSink::deliver(IrcEvent& event)
{
    if (!m_handler || (m_state.load(std::memory_order_acquire) & Closed) != 0) {
        return;
    }
    if (std::this_thread::get_id() == m_receiver.load()) {
        // The receiving thread itself (a failed direct send on the UI thread): nobody to
        // wait for, so the handler runs now.
        m_handler(event);
        return;
    }
    std::lock_guard producers(m_producers);
    m_event = &event;
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    do {
        if ((state & Closed) != 0) {
            return;
        }
        // The phase is Empty: the previous producer reset it before leaving.
    } while (!m_state.compare_exchange_weak(state, (state & ~(PhaseMask | Sleeping)) | Published,
                                            std::memory_order_acq_rel, std::memory_order_relaxed));
    wakeIfSleeping(state);
    if (m_wake) {
        m_wake();
    }

    state = waitFor(ProducerSleeping, m_producerSpinNs,
                    [](std::uint32_t s) { return phase(s) == Finished; });
    // Free the slot for the next producer; a receiver asleep meanwhile stays marked so.
    while (!m_state.compare_exchange_weak(state, state & (Closed | ReceiverSleeping),
                                          std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
}

bool HandOverSink::take(std::uint32_t state)
{
    while (phase(state) == Published) {
        if (m_state.compare_exchange_weak(state, (state & ~(PhaseMask | ReceiverSleeping)) | Taken,
                                          std::memory_order_acquire, std::memory_order_acquire)) {
            IrcEvent& event = *m_event;
            m_handler(event);
            // The strings the handler made were allocated here: freed on another core, each
            // would cost the allocator's lock and the cache lines twice over, several times
            // the handling itself.
            event.nick = QString();
            event.user = QString();
            event.target = QString();
            event.text = QString();
            // Finished; the producer resets the phase once it has seen it.
            const std::uint32_t before = m_state.fetch_or(Finished, std::memory_order_acq_rel);
            wakeIfSleeping(before);
            return true;
        }
    }
    return false; // withdrawn by a close
}

void HandOverSink::bindToCurrentThread()
{
    m_receiver.store(std::this_thread::get_id());
}

bool HandOverSink::handlePending()
{
    m_receiver.store(std::this_thread::get_id());
    const std::uint32_t state = m_state.load(std::memory_order_acquire);
    return (state & Closed) == 0 && take(state);
}

bool HandOverSink::waitAndHandleFor(std::chrono::nanoseconds limit)
{
    m_receiver.store(std::this_thread::get_id());
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const std::uint32_t state = waitFor(
            ReceiverSleeping, m_receiverSpinNs,
            [](std::uint32_t s) { return (s & Closed) != 0 || phase(s) == Published; }, deadline);
        if ((state & Closed) != 0 || phase(state) != Published) {
            return false;
        }
        if (take(state)) {
            return true;
        }
    }
}

bool HandOverSink::waitAndHandle()
{
    m_receiver.store(std::this_thread::get_id());
    for (;;) {
        const std::uint32_t state =
            waitFor(ReceiverSleeping, m_receiverSpinNs,
                    [](std::uint32_t s) { return (s & Closed) != 0 || phase(s) == Published; });
        if ((state & Closed) != 0) {
            return false;
        }
        if (take(state)) {
            return true;
        }
    }
}

void HandOverSink::runUntilClosed()
{
    while (waitAndHandle()) {
    }
}

void HandOverSink::close()
{
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = (state | Closed) & ~Sleeping;
        if (phase(state) == Published) {
            next = (next & ~PhaseMask) | Finished; // withdrawn: its producer returns at once
        }
    } while (!m_state.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                            std::memory_order_relaxed));
    wakeIfSleeping(state);
}

bool HandOverSink::isClosed() const
{
    return (m_state.load(std::memory_order_acquire) & Closed) != 0;
}

} // namespace tavlo
