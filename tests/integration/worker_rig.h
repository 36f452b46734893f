#pragma once

// The network side of the client as the application wires it, for tests against a real
// server: session, parser, worker, and a receiving thread behind the event queue that
// keeps what it saw (the worker has converted every field).

#include "irc/connection_worker.h"
#include "irc/event_conversion.h"
#include "irc/event_queue.h"
#include "irc/irc_parser.h"
#include "irc/irc_session.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavlo::test {

/// One event as the worker delivered it.
struct SeenEvent {
    IrcEventType type;
    QString nick;
    QString user;
    QString target;
    QString text;
    QString raw; ///< the event's rawText
    QString host;
    QStringList params;
};

class WorkerRig {
public:
    WorkerRig();
    /// Closes the event queue, stops and joins the worker, then the receiving thread.
    ~WorkerRig();
    WorkerRig(const WorkerRig&) = delete;
    WorkerRig& operator=(const WorkerRig&) = delete;

    /// Settings for 127.0.0.1:port with the default nick "tavlo".
    static ConnectionSettings settingsFor(std::uint16_t port);

    /// Stores `settings` and asks for an attempt (starting the worker the first time).
    void connect(const ConnectionSettings& settings);

    /// The first event at or after `from` that matches; -1 on time-out.
    int waitFor(const std::function<bool(const SeenEvent&)>& match, std::size_t from = 0,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int waitForType(IrcEventType type, std::size_t from = 0,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<SeenEvent> seen() const;
    SeenEvent at(int index) const;
    std::size_t count(IrcEventType type) const;
    /// The worker, for the flags the UI thread writes.
    ConnectionWorker& worker() { return worker_; }

    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    ConnectionSettingsSlot slot;

private:
    void record(IrcEvent& event);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenEvent> seen_;
    std::uint32_t codePage_ = 0;
    EventQueue sink_;
    ConnectionWorker worker_;
    std::thread receiver_;
};

} // namespace tavlo::test
