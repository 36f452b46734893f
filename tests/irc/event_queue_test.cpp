// The event queue with real threads: order kept and nothing dropped when producers wait for
// room, one wake per empty-to-non-empty, slices that stop at their deadline, close, and the
// receiving thread's own deliveries; and the parser held between two lines, whose table then
// matches the events handled.

#include "irc/event_queue.h"
#include "irc/irc_parser.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavlo {
namespace {

using namespace std::chrono_literals;

/// A one-shot flag one thread raises and another waits for, with a time limit.
class Latch {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

IrcEvent named(const std::string& name)
{
    IrcEvent event;
    event.rawText = QString::fromStdString(name);
    return event;
}

/// Delivers from a thread of its own, so the test's thread stays the receiver.
void deliverFromAnotherThread(EventQueue& queue, int count, const std::string& prefix = "e")
{
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            IrcEvent event = named(prefix + std::to_string(i));
            queue.deliver(event);
        }
    });
    producer.join();
}

TEST(EventQueue, TwoProducersThatWaitForRoomLoseNothingAndKeepTheirOrder)
{
    constexpr int PerProducer = 3000;
    struct Case {
        std::size_t capacity;
    };
    for (const Case c : {Case{1}, Case{7}, Case{EventQueue::DefaultCapacity}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<std::string> seen; // receiving thread only
        std::atomic<int> inHandler{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> handledCount{0};
        EventQueue queue(
            [&](IrcEvent& event) {
                if (++inHandler > 1) {
                    ++overlaps;
                }
                seen.push_back(event.rawText.value_or(QString()).toStdString());
                --inHandler;
                ++handledCount;
            },
            {}, c.capacity);
        std::atomic<int> emptiedOnReturn{0};
        auto producer = [&](char name) {
            for (int i = 0; i < PerProducer; ++i) {
                IrcEvent event = named(name + std::to_string(i));
                queue.deliver(event);
                // The content moved into the queue.
                if (!event.rawText || event.rawText->isEmpty()) {
                    ++emptiedOnReturn;
                }
            }
        };
        std::thread worker(producer, 'w');
        std::thread ident(producer, 'i');
        std::thread closer([&] {
            worker.join();
            ident.join();
            // Everything delivered is handled before the close would drop the rest.
            for (int i = 0; i < 10000 && handledCount.load() < 2 * PerProducer; ++i) {
                std::this_thread::sleep_for(1ms);
            }
            queue.close();
        });
        queue.runUntilClosed();
        closer.join();

        EXPECT_EQ(emptiedOnReturn.load(), 2 * PerProducer);
        EXPECT_EQ(overlaps.load(), 0);
        ASSERT_EQ(seen.size(), 2u * PerProducer);
        for (const char name : {'w', 'i'}) {
            int next = 0;
            for (const std::string& raw : seen) {
                if (raw[0] == name) {
                    ASSERT_EQ(raw, name + std::to_string(next));
                    ++next;
                }
            }
            EXPECT_EQ(next, PerProducer);
        }
        if (c.capacity == 1) {
            EXPECT_GT(queue.producerWaits(), 0u) << "a full queue made the producers wait";
        }
        EXPECT_LE(queue.batchesTaken(), 2u * PerProducer);
    }
}

TEST(EventQueue, WakesOnceWhenTheQueueGoesFromEmptyToNonEmpty)
{
    std::atomic<int> wakes{0};
    int handled = 0;
    EventQueue queue([&](IrcEvent&) { ++handled; }, [&] { ++wakes; });

    deliverFromAnotherThread(queue, 100);
    EXPECT_EQ(wakes.load(), 1) << "one wake for a burst, not one per event";
    EXPECT_EQ(queue.pending(), 100u);
    EXPECT_FALSE(queue.handlePending()) << "nothing left";
    EXPECT_EQ(handled, 100);
    EXPECT_EQ(queue.batchesTaken(), 1u);

    deliverFromAnotherThread(queue, 3);
    EXPECT_EQ(wakes.load(), 2) << "empty again: the next delivery wakes";
    EXPECT_FALSE(queue.handlePending());
    EXPECT_EQ(handled, 103);
}

TEST(EventQueue, ASliceStopsAtItsDeadlineAndTheRestWaitsWithoutAWake)
{
    std::atomic<int> wakes{0};
    std::vector<std::string> seen;
    EventQueue queue([&](IrcEvent& event) { seen.push_back(event.rawText->toStdString()); },
                     [&] { ++wakes; });
    deliverFromAnotherThread(queue, 5, "a");
    ASSERT_EQ(wakes.load(), 1);

    // A deadline already over: one event, then back to the caller, which comes back.
    EXPECT_TRUE(queue.handlePending(EventQueue::Clock::now()));
    EXPECT_EQ(seen, std::vector<std::string>{"a0"});
    deliverFromAnotherThread(queue, 2, "b");
    EXPECT_EQ(wakes.load(), 1) << "the receiver said it comes back: no wake meanwhile";

    EXPECT_FALSE(queue.handlePending(EventQueue::Clock::now() + 10s));
    EXPECT_EQ(seen, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "b0", "b1"}));
    deliverFromAnotherThread(queue, 1, "c");
    EXPECT_EQ(wakes.load(), 2) << "stopped with nothing left: wakes again";
    EXPECT_FALSE(queue.handlePending());
    EXPECT_EQ(seen.back(), "c0");
}

TEST(EventQueue, HandledEventsAreFreedByTheNextDelivery)
{
    // The strings are the producer's: they go back to its thread with its next delivery.
    const QString kept = QString::fromLatin1("made on the producer's thread");
    EventQueue queue([](IrcEvent&) {});
    std::thread producer([&] {
        IrcEvent event;
        event.text = kept;
        queue.deliver(event);
    });
    producer.join();
    EXPECT_FALSE(kept.isDetached()) << "queued: the event shares the text";
    queue.handlePending();
    EXPECT_FALSE(kept.isDetached()) << "handled, not yet freed on the receiving thread";
    deliverFromAnotherThread(queue, 1);
    EXPECT_TRUE(kept.isDetached()) << "freed by the producer's next delivery";
    queue.handlePending();
}

TEST(EventQueue, CloseReleasesAProducerWaitingForRoomAndDropsWhatIsQueued)
{
    std::atomic<int> handled{0};
    EventQueue queue([&](IrcEvent&) { ++handled; }, {}, 1);
    std::atomic<int> returned{0};
    std::thread producer([&] {
        for (int i = 0; i < 2; ++i) {
            IrcEvent event;
            queue.deliver(event);
            ++returned;
        }
    });
    // The first fits; the second waits for room that never comes.
    for (int i = 0; i < 500 && queue.producerWaits() == 0; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(queue.producerWaits(), 1u);
    EXPECT_EQ(returned.load(), 1);
    queue.close();
    producer.join();
    EXPECT_EQ(returned.load(), 2);
    EXPECT_FALSE(queue.handlePending()) << "what was queued is not handled after the close";
    EXPECT_FALSE(queue.waitAndHandle());
    EXPECT_EQ(handled.load(), 0);
}

/// A producer's own work while the queue is full: it polls a pipe beside the queue's room
/// and counts the bytes that came, as the receive loop reads its socket.
class PipeWaiter : public RoomWaiter {
public:
    PipeWaiter() { EXPECT_EQ(::pipe(m_pipe), 0); }
    ~PipeWaiter() override
    {
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    void waitForRoom(EventQueue& queue) override
    {
        for (;;) {
            pollfd fd{m_pipe[0], POLLIN, 0};
            if (queue.pollForRoom(&fd, 1)) {
                return;
            }
            char byte = 0;
            if (fd.revents != 0 && ::read(m_pipe[0], &byte, 1) == 1) {
                ++bytesSeen;
            }
        }
    }
    void send() { EXPECT_EQ(::write(m_pipe[1], "x", 1), 1); }
    std::atomic<int> bytesSeen{0};

private:
    int m_pipe[2] = {-1, -1};
};

TEST(EventQueue, AProducerWaitingForRoomPollsItsOwnDescriptorsMeanwhile)
{
    for (const bool closeInstead : {false, true}) {
        SCOPED_TRACE(closeInstead ? "released by a close" : "released by room");
        std::vector<std::string> handled;
        EventQueue queue([&](IrcEvent& e) { handled.push_back(e.rawText->toStdString()); }, {}, 1);
        PipeWaiter waiter;
        std::atomic<int> returned{0};
        std::thread producer([&] {
            for (int i = 0; i < 2; ++i) {
                IrcEvent event = named("e" + std::to_string(i));
                queue.deliver(event, waiter);
                ++returned;
            }
        });
        // The second event waits; the waiter's pipe is served while the queue stays full.
        for (int i = 0; i < 3; ++i) {
            waiter.send();
            for (int k = 0; k < 2500 && waiter.bytesSeen.load() <= i; ++k) {
                std::this_thread::sleep_for(2ms);
            }
            ASSERT_EQ(waiter.bytesSeen.load(), i + 1);
        }
        EXPECT_EQ(returned.load(), 1);
        EXPECT_EQ(queue.pending(), 1u);
        if (closeInstead) {
            queue.close();
            producer.join();
            EXPECT_TRUE(handled.empty());
        } else {
            queue.handlePending(); // takes e0: the waiter returns and e1 goes in
            producer.join();
            queue.handlePending();
            EXPECT_EQ(handled, (std::vector<std::string>{"e0", "e1"}));
        }
        EXPECT_EQ(returned.load(), 2);
    }
}

TEST(EventQueue, DeliveriesAfterCloseOrWithoutAReceiverDoNothing)
{
    struct Case {
        const char* name;
        bool withHandler;
        bool closed;
    };
    for (const Case c : {Case{"closed", true, true}, Case{"no receiver", false, false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        std::atomic<int> wakes{0};
        EventQueue queue(
            c.withHandler ? EventQueue::Handler([&](IrcEvent&) { ++calls; })
                          : EventQueue::Handler(),
            [&] { ++wakes; }, 1);
        if (c.closed) {
            queue.close();
            EXPECT_TRUE(queue.isClosed());
        }
        deliverFromAnotherThread(queue, 10); // would hang if the deliveries waited for room
        IrcEvent own;
        queue.deliver(own); // from the receiving thread too
        EXPECT_FALSE(queue.handlePending());
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(wakes.load(), 0);
        EXPECT_EQ(queue.pending(), 0u);
    }
}

TEST(EventQueue, TheReceivingThreadIsHandledDirectly)
{
    std::thread::id handledOn;
    int depth = 0;
    EventQueue queue([&](IrcEvent& event) {
        handledOn = std::this_thread::get_id();
        event.text = QStringLiteral("direct");
        // A delivery from inside a handler on the same thread (a failed send while
        // handling) is handled at once as well.
        if (++depth == 1) {
            IrcEvent nested;
            queue.deliver(nested);
            EXPECT_EQ(nested.text, QStringLiteral("direct"));
        }
    });
    IrcEvent event;
    queue.deliver(event);
    EXPECT_EQ(event.text, QStringLiteral("direct"));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(depth, 2);
}

TEST(EventQueue, AHandlersNestedEventLoopTakesNothingFromUnderIt)
{
    // A handler that runs a nested event loop (a modal question) gets its wake handled
    // there: that must not take the batch the outer call is going through.
    std::vector<std::string> seen;
    EventQueue* queuePtr = nullptr;
    int nestedTook = 0;
    EventQueue queue([&](IrcEvent& event) {
        seen.push_back(event.rawText->toStdString());
        if (queuePtr->handlePending()) {
            ++nestedTook;
        }
    });
    queuePtr = &queue;
    deliverFromAnotherThread(queue, 6);
    EXPECT_FALSE(queue.handlePending());
    EXPECT_EQ(nestedTook, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4", "e5"}));
}

TEST(EventQueue, AnEventBeingHandledIsFinishedWhenClosedAndTheRestDropped)
{
    Latch inside;
    Latch release;
    std::vector<std::string> finished;
    EventQueue queue([&](IrcEvent& event) {
        inside.open();
        EXPECT_TRUE(release.wait());
        finished.push_back(event.rawText->toStdString());
    });
    std::thread receiver([&] { queue.runUntilClosed(); });
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i) {
            IrcEvent event = named("e" + std::to_string(i));
            queue.deliver(event);
        }
    });
    producer.join();
    ASSERT_TRUE(inside.wait());
    queue.close();
    release.open();
    receiver.join();
    EXPECT_EQ(finished, std::vector<std::string>{"e0"});
}

/// CPU time the calling thread has used.
std::chrono::microseconds threadCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::microseconds(std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
}

TEST(EventQueue, AProducerSleepsWhileTheQueueIsFullAndTheHandlerBusy)
{
    // A handler that takes its time (a busy window): the producer waits for room without
    // using the core it waits on.
    constexpr int Events = 8;
    constexpr auto Busy = 25ms;
    EventQueue queue([&](IrcEvent&) { std::this_thread::sleep_for(Busy); }, {}, 1);
    std::thread receiver([&] { queue.runUntilClosed(); });
    std::chrono::microseconds used{0};
    std::thread producer([&] {
        const auto start = threadCpuTime();
        for (int i = 0; i < Events; ++i) {
            IrcEvent event;
            queue.deliver(event);
        }
        used = threadCpuTime() - start;
    });
    producer.join();
    EXPECT_GT(queue.producerWaits(), 0u);
    queue.close();
    receiver.join();
    EXPECT_LT(used, std::chrono::microseconds(Busy) * Events / 10) << used.count() << " us";
}

TEST(EventQueue, AReceiverSleepsWhileNothingComes)
{
    // A quiet server: events now and then. Between them the receiver must not spin.
    constexpr int Events = 8;
    constexpr auto Quiet = 25ms;
    std::chrono::microseconds used{0};
    std::atomic<int> handled{0};
    EventQueue queue([&](IrcEvent&) { ++handled; });
    std::thread receiver([&] {
        const auto start = threadCpuTime();
        queue.runUntilClosed();
        used = threadCpuTime() - start;
    });
    std::thread producer([&] {
        for (int i = 0; i < Events; ++i) {
            std::this_thread::sleep_for(Quiet);
            IrcEvent event;
            queue.deliver(event);
        }
        while (handled.load() < Events) {
            std::this_thread::sleep_for(1ms);
        }
        queue.close();
    });
    producer.join();
    receiver.join();
    EXPECT_EQ(handled.load(), Events);
    EXPECT_LT(used, std::chrono::microseconds(Quiet) * Events / 10) << used.count() << " us";
}

TEST(EventQueue, ATimedWaitHandlesWhatComesAndGivesUpWhenNothingDoes)
{
    std::atomic<int> handled{0};
    EventQueue queue([&](IrcEvent&) { ++handled; });
    // Nothing comes: false once the limit is over, and not long after it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.waitAndHandleFor(20ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 20ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(handled.load(), 0);

    // A producer that comes during the wait is handled by it.
    std::thread producer([&] {
        std::this_thread::sleep_for(5ms);
        IrcEvent event;
        queue.deliver(event);
    });
    EXPECT_TRUE(queue.waitAndHandleFor(5s));
    producer.join();
    EXPECT_EQ(handled.load(), 1);

    queue.close();
    EXPECT_FALSE(queue.waitAndHandleFor(5s)) << "a closed queue returns at once";
}

TEST(EventQueue, AParserHeldBetweenLinesShowsTheTableAsOfTheEventsHandled)
{
    // The worker floods joins, renames and parts through a queue of four while the receiver,
    // now and then, holds it between two lines: the table then holds exactly what the
    // handled events say, although the worker may have been waiting for room inside a line.
    constexpr int Rounds = 3000;
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    std::set<QString> shown; // what the handled events say #c holds
    EventQueue queue(
        [&](IrcEvent& event) {
            if (event.type == IrcEventType::Join) {
                shown.insert(event.nick);
            } else if (event.type == IrcEventType::Part) {
                shown.erase(event.nick);
            } else if (event.type == IrcEventType::NickChange && shown.erase(event.nick) > 0) {
                shown.insert(event.text.mid(event.text.startsWith(u':') ? 1 : 0));
            }
        },
        {}, 4);
    session.setEventSink(&queue, 0);
    auto feed = [&](const std::string& text) {
        std::string line = text;
        parser.handleLine(line.data(), line.size());
    };
    feed(":s 353 me = #c :me");
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < Rounds; ++i) {
            const std::string n = "n" + std::to_string(i);
            const std::string m = "m" + std::to_string(i);
            feed(":" + n + "!u@h JOIN #c");
            feed(":" + n + "!u@h NICK :" + m);
            if (i % 3 != 0) {
                feed(":" + m + "!u@h PART #c");
            }
        }
        done = true;
    });
    queue.handlePending(); // the names reply's events, made on this thread
    shown.insert(QStringLiteral("me"));
    int holds = 0;
    int mismatches = 0;
    for (bool last = false; !last;) {
        last = done.load();
        parser.holdBetweenLines([&] { queue.handlePending(); });
        queue.handlePending();
        QStringList members;
        parser.members().membersOfChannel("#c", 0, false, members);
        const std::set<QString> table(members.begin(), members.end());
        if (table != shown) {
            ++mismatches;
        }
        parser.releaseLines();
        ++holds;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    queue.handlePending();
    EXPECT_EQ(mismatches, 0) << "of " << holds << " holds";
    EXPECT_GT(holds, 1);
    EXPECT_EQ(shown.size(), 1u + (Rounds + 2) / 3) << "me and every third renamed joiner";
    session.setEventSink(nullptr, 0);
}

} // namespace
} // namespace tavlo
