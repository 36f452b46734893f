#pragma once

// Stand-ins for the session's name lookup, so no query ever leaves the machine: one that
// never answers until the test lets it go (a resolver whose name server is silent), and one
// that answers with a fixed list of addresses.

#include "irc/name_lookup.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlo::test {

/// Every lookup blocks until release() (or the destructor). The lookups hold only a shared
/// record, never this object, so a session may abandon them and go.
class StalledResolver {
public:
    StalledResolver() : state_(std::make_shared<State>()) {}
    /// Lets every lookup return (with no address) and waits until they all have.
    ~StalledResolver()
    {
        release();
        waitUntilIdle(std::chrono::seconds(10));
    }
    StalledResolver(const StalledResolver&) = delete;
    StalledResolver& operator=(const StalledResolver&) = delete;

    NameResolver resolver() const
    {
        return [state = state_](const QByteArray& host, std::uint16_t) {
            std::unique_lock lock(state->mutex);
            state->hosts.push_back(host);
            ++state->active;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            --state->active;
            state->changed.notify_all();
            return AddressList{};
        };
    }

    /// Waits until `count` lookups have started; false on time-out.
    bool waitForLookups(std::size_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->hosts.size() >= count; });
    }

    /// The host names asked for so far.
    std::vector<QByteArray> hosts() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->hosts;
    }

    /// Lookups still blocked.
    int active() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->active;
    }

    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

    /// Waits until no lookup is blocked any more; false on time-out.
    bool waitUntilIdle(std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->active == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<QByteArray> hosts;
        int active = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

/// A resolver that answers every name with `addresses`, each given as an IP literal; the
/// port asked for is kept.
inline NameResolver fixedResolver(std::vector<const char*> addresses)
{
    return [addresses](const QByteArray&, std::uint16_t port) {
        AddressList list;
        for (const char* text : addresses) {
            SocketAddress address;
            if (makeSocketAddress(text, port, address)) {
                list.push_back(address);
            }
        }
        return list;
    };
}

} // namespace tavlo::test
