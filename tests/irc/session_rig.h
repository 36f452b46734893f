#pragma once

// The fixture both session test files share: a loopback server, a session recording its
// lines and events, and the worker thread that runs the receive loop.

#include "irc/irc_session.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace tavlo::test {

/// How long connect() waits for a CAP answer from the rig's peers, which never give one.
inline constexpr int SilentPeerCapWaitMs = 50;

class SessionRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        session.setEventSink(&events, 65001);
        session.setLineHandler(&lines);
        // connect() runs on the test thread before the peer is even accepted: the peer
        // answers nothing to the CAP LS, like a server silent until registered.
        session.setCapAnswerTimeout(SilentPeerCapWaitMs);
    }

    void TearDown() override
    {
        session.closeConnection();
        if (worker.joinable()) {
            worker.join();
        }
    }

    void startLoop()
    {
        worker = std::thread([this] { loopResult = session.runReceiveLoop(); });
    }

    /// Waits for the receive loop to end; false when it is still running after the time.
    bool loopEnds(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto done = std::async(std::launch::async, [this] { worker.join(); });
        return done.wait_for(limit) == std::future_status::ready;
    }

    LoopbackServer server;
    TrafficCounters counters;
    IrcSession session{counters};
    LineRecorder lines;
    EventRecorder events;
    std::unique_ptr<LoopbackPeer> peer;
    std::thread worker;
    /// Set by the loop thread when the loop returns; read after loopEnds().
    std::optional<ReceiveLoopEnd> loopResult;
};

} // namespace tavlo::test
