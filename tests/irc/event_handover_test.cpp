// The blocking hand-over with real threads: producers wait for their handler, are served one
// at a time, and are released by close(); and a receiver that reads the membership table
// while the worker waits inside a QUIT.

#include "irc/event_handover.h"
#include "irc/irc_parser.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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

TEST(HandOverSink, TwoProducersAreServedOneAtATimeAndWaitForTheirHandler)
{
    constexpr int PerProducer = 300;
    std::atomic<int> inHandler{0};
    std::atomic<int> overlaps{0};
    std::vector<std::string> seen; // receiving thread only
    // The last event of each producer ('w', 'i') whose handler has finished.
    std::atomic<int> handled[2] = {-1, -1};
    HandOverSink sink([&](IrcEvent& event) {
        if (++inHandler > 1) {
            ++overlaps;
        }
        const std::string name = event.rawText.value_or(QString()).toStdString();
        seen.push_back(name);
        event.text = QStringLiteral("handled");
        --inHandler;
        handled[name[0] == 'w' ? 0 : 1] = std::stoi(name.substr(1));
    });
    std::atomic<int> notHandledOnReturn{0};
    std::atomic<int> stringsKept{0};
    auto producer = [&](char name) {
        for (int i = 0; i < PerProducer; ++i) {
            const std::string raw = name + std::to_string(i);
            IrcEvent event;
            event.rawText = QString::fromStdString(raw);
            sink.deliver(event);
            if (handled[name == 'w' ? 0 : 1].load() != i) {
                ++notHandledOnReturn;
            }
            // What the handler made was released on its own thread.
            if (!event.text.isEmpty()) {
                ++stringsKept;
            }
        }
    };
    std::thread worker(producer, 'w');
    std::thread ident(producer, 'i');
    std::thread closer([&] {
        worker.join();
        ident.join();
        sink.close();
    });
    sink.runUntilClosed();
    closer.join();

    EXPECT_EQ(notHandledOnReturn.load(), 0);
    EXPECT_EQ(stringsKept.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), 2u * PerProducer);
    // Each producer's events arrive in its own order.
    for (const char name : {'w', 'i'}) {
        int next = 0;
        for (const std::string& raw : seen) {
            if (raw[0] == name) {
                EXPECT_EQ(raw, name + std::to_string(next));
                ++next;
            }
        }
        EXPECT_EQ(next, PerProducer);
    }
}

TEST(HandOverSink, CloseReleasesAProducerThatWaits)
{
    Latch published;
    std::atomic<bool> handled{false};
    HandOverSink sink([&](IrcEvent&) { handled = true; }, [&] { published.open(); });
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        IrcEvent event;
        sink.deliver(event);
        returned = true;
    });
    ASSERT_TRUE(published.wait());
    EXPECT_FALSE(returned.load()) << "nobody handled it yet";
    sink.close();
    producer.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(handled.load());
    EXPECT_FALSE(sink.handlePending()) << "a withdrawn event is not handled later";
    EXPECT_FALSE(sink.waitAndHandle());
}

TEST(HandOverSink, DeliveriesAfterCloseReturnAtOnce)
{
    std::atomic<int> calls{0};
    std::atomic<int> wakes{0};
    HandOverSink sink([&](IrcEvent&) { ++calls; }, [&] { ++wakes; });
    sink.close();
    EXPECT_TRUE(sink.isClosed());
    std::thread producer([&] {
        for (int i = 0; i < 10; ++i) {
            IrcEvent event;
            sink.deliver(event);
        }
    });
    producer.join();
    IrcEvent own;
    sink.deliver(own); // from the receiving thread too
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(wakes.load(), 0);
}

TEST(HandOverSink, WithoutAReceiverDeliveryDoesNothing)
{
    HandOverSink sink(nullptr);
    std::thread producer([&] {
        IrcEvent event;
        sink.deliver(event);
    });
    producer.join(); // would hang if the delivery waited
    EXPECT_FALSE(sink.handlePending());
}

TEST(HandOverSink, TheReceivingThreadIsHandledDirectly)
{
    std::thread::id handledOn;
    int depth = 0;
    HandOverSink sink([&](IrcEvent& event) {
        handledOn = std::this_thread::get_id();
        event.text = QStringLiteral("direct");
        // A delivery from inside a handler on the same thread (a failed send while
        // handling) is handled at once as well.
        if (++depth == 1) {
            IrcEvent nested;
            sink.deliver(nested);
            EXPECT_EQ(nested.text, QStringLiteral("direct"));
        }
    });
    IrcEvent event;
    sink.deliver(event);
    EXPECT_EQ(event.text, QStringLiteral("direct"));
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(depth, 2);
}

TEST(HandOverSink, WakeModeRunsOnTheReceiversOwnLoop)
{
    // A small event loop of the receiving thread: the wake callback posts a task to it,
    // the way the window will queue a call to itself.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool quit = false;
    auto post = [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        changed.notify_all();
    };

    std::thread::id receiver;
    std::vector<int> order;
    HandOverSink* sinkPtr = nullptr;
    HandOverSink sink(
        [&](IrcEvent& event) {
            EXPECT_EQ(std::this_thread::get_id(), receiver);
            // Nothing else is published while this one is handled.
            EXPECT_FALSE(sinkPtr->handlePending());
            order.push_back(event.type == IrcEventType::Join ? 1 : 2);
        },
        [&] { post([&] { sinkPtr->handlePending(); }); });
    sinkPtr = &sink;

    std::thread loop([&] {
        receiver = std::this_thread::get_id();
        sink.bindToCurrentThread();
        std::unique_lock lock(mutex);
        while (!quit || !tasks.empty()) {
            changed.wait(lock, [&] { return quit || !tasks.empty(); });
            while (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                lock.unlock();
                task();
                lock.lock();
            }
        }
    });
    // Wait until the loop thread is the receiver, so this thread is a producer.
    Latch bound;
    post([&] { bound.open(); });
    ASSERT_TRUE(bound.wait());

    auto produce = [&](IrcEventType type) {
        for (int i = 0; i < 50; ++i) {
            IrcEvent event;
            event.type = type;
            sink.deliver(event);
        }
    };
    std::thread a(produce, IrcEventType::Join);
    std::thread b(produce, IrcEventType::Part);
    a.join();
    b.join();
    post([&] {
        std::lock_guard lock(mutex);
        quit = true;
    });
    loop.join();
    sink.close();
    EXPECT_EQ(order.size(), 100u);
}

TEST(HandOverSink, AnEventBeingHandledIsFinishedEvenWhenClosed)
{
    Latch inside;
    Latch release;
    std::atomic<bool> finished{false};
    HandOverSink sink([&](IrcEvent& event) {
        inside.open();
        EXPECT_TRUE(release.wait());
        event.text = QStringLiteral("finished");
        finished = true;
    });
    std::atomic<bool> returned{false};
    bool finishedOnReturn = false;
    std::thread producer([&] {
        IrcEvent event;
        sink.deliver(event);
        finishedOnReturn = finished.load();
        returned = true;
    });
    std::thread receiver([&] { sink.runUntilClosed(); });
    ASSERT_TRUE(inside.wait());
    sink.close();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load()) << "the handler still uses the producer's record";
    release.open();
    producer.join();
    receiver.join();
    EXPECT_TRUE(finishedOnReturn);
}

/// CPU time the calling thread has used.
std::chrono::microseconds threadCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::microseconds(std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
}

TEST(HandOverSink, AProducerSleepsWhileTheHandlerIsBusy)
{
    // A handler that takes its time (a busy window): the producer must wait without using
    // the core it waits on.
    constexpr int Events = 8;
    constexpr auto Busy = 25ms;
    HandOverSink sink([&](IrcEvent&) { std::this_thread::sleep_for(Busy); });
    std::thread receiver([&] { sink.runUntilClosed(); });
    std::chrono::microseconds used{0};
    std::thread producer([&] {
        const auto start = threadCpuTime();
        for (int i = 0; i < Events; ++i) {
            IrcEvent event;
            sink.deliver(event);
        }
        used = threadCpuTime() - start;
    });
    producer.join();
    sink.close();
    receiver.join();
    // Spinning through each handler would cost the whole 200 ms.
    EXPECT_LT(used, std::chrono::microseconds(Busy) * Events / 10) << used.count() << " us";
}

TEST(HandOverSink, AReceiverSleepsWhileNothingComes)
{
    // A quiet server: events now and then. Between them the receiver must not spin.
    constexpr int Events = 8;
    constexpr auto Quiet = 25ms;
    std::chrono::microseconds used{0};
    HandOverSink sink([](IrcEvent&) {});
    std::thread receiver([&] {
        const auto start = threadCpuTime();
        sink.runUntilClosed();
        used = threadCpuTime() - start;
    });
    std::thread producer([&] {
        for (int i = 0; i < Events; ++i) {
            std::this_thread::sleep_for(Quiet);
            IrcEvent event;
            sink.deliver(event);
        }
        sink.close();
    });
    producer.join();
    receiver.join();
    EXPECT_LT(used, std::chrono::microseconds(Quiet) * Events / 10) << used.count() << " us";
}

TEST(HandOverSink, ATimedWaitHandlesWhatComesAndGivesUpWhenNothingDoes)
{
    std::atomic<int> handled{0};
    HandOverSink sink([&](IrcEvent&) { ++handled; });
    // Nothing comes: false once the limit is over, and not long after it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sink.waitAndHandleFor(20ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 20ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(handled.load(), 0);

    // A producer that comes during the wait is handled by it, and returns.
    std::thread producer([&] {
        std::this_thread::sleep_for(5ms);
        IrcEvent event;
        sink.deliver(event);
    });
    EXPECT_TRUE(sink.waitAndHandleFor(5s));
    producer.join();
    EXPECT_EQ(handled.load(), 1);
    // The wait given up before still lets later producers wake the receiver.
    std::thread second([&] {
        IrcEvent event;
        sink.deliver(event);
    });
    EXPECT_TRUE(sink.waitAndHandleFor(5s));
    second.join();
    EXPECT_EQ(handled.load(), 2);

    sink.close();
    EXPECT_FALSE(sink.waitAndHandleFor(5s)) << "a closed sink returns at once";
}

TEST(HandOverSink, TheReceiverReadsTheTableWhileTheWorkerWaitsInAQuit)
{
    // The worker parses on its own thread; the receiver asks the table about the quitting
    // nick inside each channel-quit event. A lock held across the delivery would hang here.
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    std::vector<std::string> seen;
    HandOverSink sink([&](IrcEvent& event) {
        if (event.type != IrcEventType::ChannelQuit) {
            return;
        }
        QStringList channels;
        parser.members().channelsOfNick(event.nick.toStdString(), 0, channels);
        QStringList members;
        parser.members().membersOfChannel(event.target.toStdString(), 0, true, members);
        seen.push_back(event.target.toStdString() + " left:" + channels.join(',').toStdString() +
                       " members:" + members.join(',').toStdString() + " " +
                       event.text.toStdString());
    });
    session.setEventSink(&sink, 0);
    std::thread worker([&] {
        for (const char* text : {":s 353 me = #one :bob me", ":s 353 me = #two :@bob",
                                 ":s 353 me = #three :x +bob", ":bob!b@h QUIT :bye all"}) {
            std::string line = text;
            parser.handleLine(line.data(), line.size());
        }
        sink.close();
    });
    sink.runUntilClosed();
    worker.join();
    session.setEventSink(nullptr, 0);
    const std::vector<std::string> expected = {
        "#one left:#one,#two,#three members:bob,me :bye all",
        "#two left:#two,#three members:@bob :bye all",
        "#three left:#three members:x,+bob :bye all",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(parser.members().entries(),
              (std::vector<MemberEntry>{{"me", "#one", 0}, {"x", "#three", 0}}));
}

} // namespace
} // namespace tavlo
