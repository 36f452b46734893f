#pragma once

// How many CTCP requests get an answer: anyone on a network can ask, and a flood of answers
// makes the server drop the connection for an overfull send queue. Window-free; the caller
// passes the time, so tests choose it. UI thread only.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace tavlo {

class CtcpLimiter {
public:
    /// One sender gets at most one answer in this long.
    static constexpr std::uint32_t PerSenderMs = 5000;
    /// All senders together get at most AnswersPerWindow answers in this long.
    static constexpr std::uint32_t WindowMs = 10000;
    static constexpr int AnswersPerWindow = 3;
    /// A burst of requests ends after this long without one.
    static constexpr std::uint32_t BurstQuietMs = 10000;

    enum class Verdict {
        Answer,
        Drop,
        /// The first request dropped in this burst: the caller arranges to report it once it
        /// ends (see msUntilBurstEnds()).
        FirstDrop,
    };

    /// A request from `sender` (the nick as received) at `nowMs` (a tick count).
    Verdict request(QByteArrayView sender, std::uint32_t nowMs);

    /// Milliseconds until the burst with dropped requests ends, if no more come; 0 when none
    /// is running.
    std::uint32_t msUntilBurstEnds(std::uint32_t nowMs) const;
    /// The requests dropped in bursts that have ended by `nowMs`, counted once; 0 when there
    /// are none (or the burst still runs).
    std::uint32_t takeDroppedInEndedBurst(std::uint32_t nowMs);

private:
    struct Answer {
        QByteArray sender;
        std::uint32_t at = 0;
        bool used = false;
    };

    /// Ends the running burst when it has been quiet long enough.
    void closeBurstIfQuiet(std::uint32_t nowMs);

    /// The last AnswersPerWindow answers: the window holds no more, and a sender's last
    /// answer within PerSenderMs (shorter than the window) is always among them.
    std::array<Answer, AnswersPerWindow> m_answers{};
    int m_nextAnswer = 0;
    bool m_inBurst = false;
    std::uint32_t m_lastRequestAt = 0;
    std::uint32_t m_droppedInBurst = 0;
    std::uint32_t m_droppedInEndedBursts = 0;
};

class PresentationContext;

/// Whether a CTCP request from `sender` gets its answer now, by the context's limiter and the
/// tick count. A first dropped request starts TimerId::CtcpBurst; a burst that ended already
/// is reported first.
bool mayAnswerCtcp(PresentationContext& context, QByteArrayView sender);

/// TimerId::CtcpBurst: reports a burst that has ended ("Ignored N CTCP requests" in
/// "System"), or waits on for the one still running.
void ctcpBurstTimerFired(PresentationContext& context);

} // namespace tavlo
