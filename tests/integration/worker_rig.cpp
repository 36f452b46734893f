/*
 * Runs the client's session, parser and worker in a test and keeps a record of what comes out.
 * Events queued in sink_ are drained by the receiver_ thread, which hands each to record(); that
 * copies the fields into seen_ under mutex_ and wakes the waiters. A test calls connect(), then
 * waits for an event by index. seen_ only grows, so an index from waitFor() stays valid for at().
 */
#include "worker_rig.h"

#include "support/test_env.h"

#include <algorithm>

namespace tavlo::test {

WorkerRig::WorkerRig()
    : sink_([this](IrcEvent& event) { record(event); }), worker_(session, parser, slot, &sink_)
{
    session.setEventSink(&sink_, 0);
    session.setLineHandler(&parser);
    worker_.totalsFile = makeTempDir(QStringLiteral("rig")) + QStringLiteral("/Tavlo.conf");
    // Started last, when the session, parser and worker are already wired, since record() may run
    // from here on.
    receiver_ = std::thread([this] { sink_.runUntilClosed(); });
}

WorkerRig::~WorkerRig()
{
    // Closed first so that runUntilClosed() can return; otherwise the last join would block. Both
    // threads must be joined before the members they use are destroyed.
    sink_.close();
    worker_.requestStop();
    worker_.join();
    receiver_.join();
}

ConnectionSettings WorkerRig::settingsFor(std::uint16_t port)
{
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.nick = QStringLiteral("tavlo");
    settings.user = QStringLiteral("tavlo_user");
    settings.fullName = QStringLiteral("tavlo_username");
    return settings;
}

void WorkerRig::connect(const ConnectionSettings& settings)
{
    {
        std::lock_guard lock(mutex_);
        codePage_ = settings.codePage;
    }
    slot.store(settings);
    worker_.userDisconnected = false;
    worker_.start();
    worker_.requestConnection();
}

void WorkerRig::record(IrcEvent& event)
{
    std::lock_guard lock(mutex_);
    seen_.push_back({event.type, event.nick, event.user, event.target, event.text,
                     event.rawText.value_or(QString()), event.host, event.params.toList()});
    changed_.notify_all();
}

int WorkerRig::waitFor(const std::function<bool(const SeenEvent&)>& match, std::size_t from,
                       std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    int found = -1;
    // The predicate runs before the first wait, so an event recorded earlier counts at once.
    // `match` is called with mutex_ held and must not call seen(), at() or count(), which lock it
    // again.
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < seen_.size(); ++i) {
            if (match(seen_[i])) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

int WorkerRig::waitForType(IrcEventType type, std::size_t from, std::chrono::milliseconds timeout)
{
    return waitFor([type](const SeenEvent& e) { return e.type == type; }, from, timeout);
}

std::vector<SeenEvent> WorkerRig::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

SeenEvent WorkerRig::at(int index) const
{
    std::lock_guard lock(mutex_);
    // A -1 from a timed-out wait becomes a huge index here, so at() throws std::out_of_range
    // instead of reading outside the vector.
    return seen_.at(static_cast<std::size_t>(index));
}

std::size_t WorkerRig::count(IrcEventType type) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        seen_.begin(), seen_.end(), [type](const SeenEvent& e) { return e.type == type; }));
}

} // namespace tavlo::test
