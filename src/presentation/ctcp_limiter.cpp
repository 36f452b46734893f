/*
 * Decides whether each CTCP request gets an answer, and reports the dropped ones in a single line
 * once their burst has gone quiet. mayAnswerCtcp() reads the tick count once, reports any burst
 * that has ended, then lets request() judge the new one. The first drop of a burst starts a timer,
 * and ctcpBurstTimerFired() restarts it until the quiet time is complete. Both paths collect the
 * count through takeDroppedInEndedBurst(), which zeroes it, so no drop is reported twice.
 */
#include "presentation/ctcp_limiter.h"

#include "catalogue/catalogue.h"
#include "platform/tick.h"
#include "presentation/line_formats.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"

namespace tavlo {

namespace {

static_assert(CtcpLimiter::PerSenderMs <= CtcpLimiter::WindowMs,
              "a sender's last answer must still be among the window's answers");

/// One line in "System" for the dropped requests of the bursts that have ended.
void reportEndedBurst(PresentationContext& context, std::uint32_t nowMs)
{
    const std::uint32_t dropped = context.control().ctcpLimiter().takeDroppedInEndedBurst(nowMs);
    if (dropped != 0) {
        context.printer().printSystem(
            LineKind::Info, {.text = catalogue::format(Msg::IgnoredCtcpRequests, {dropped})});
    }
}

/// Nicks are the same person in any letter case.
bool sameSender(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void CtcpLimiter::closeBurstIfQuiet(std::uint32_t nowMs)
{
    if (m_inBurst && elapsedBetween(m_lastRequestAt, nowMs) >= BurstQuietMs) {
        m_inBurst = false;
        // Added rather than assigned: a second burst may end before the first one's drops were
        // taken.
        m_droppedInEndedBursts += m_droppedInBurst;
        m_droppedInBurst = 0;
    }
}

CtcpLimiter::Verdict CtcpLimiter::request(QByteArrayView sender, std::uint32_t nowMs)
{
    closeBurstIfQuiet(nowMs);
    m_inBurst = true;
    // Dropped requests count here too, so a sender who keeps asking keeps the burst open.
    m_lastRequestAt = nowMs;

    int inWindow = 0;
    bool senderAnsweredLately = false;
    for (const Answer& answer : m_answers) {
        if (!answer.used) {
            continue;
        }
        const std::uint32_t age = elapsedBetween(answer.at, nowMs);
        if (age < WindowMs) {
            ++inWindow;
        }
        if (age < PerSenderMs && sameSender(answer.sender, sender)) {
            senderAnsweredLately = true;
        }
    }
    // Fewer than three answers in the window means the slot at m_nextAnswer, the oldest, is unused
    // or at least WindowMs old, so overwriting it loses nothing the limits need. Drops are not
    // stored and do not lengthen a sender's wait.
    if (inWindow < AnswersPerWindow && !senderAnsweredLately) {
        Answer& slot = m_answers[static_cast<std::size_t>(m_nextAnswer)];
        slot.sender = sender.toByteArray();
        slot.at = nowMs;
        slot.used = true;
        m_nextAnswer = (m_nextAnswer + 1) % AnswersPerWindow;
        return Verdict::Answer;
    }
    ++m_droppedInBurst;
    return m_droppedInBurst == 1 ? Verdict::FirstDrop : Verdict::Drop;
}

std::uint32_t CtcpLimiter::msUntilBurstEnds(std::uint32_t nowMs) const
{
    // A burst in which every request was answered has nothing to report, so it needs no timer.
    if (!m_inBurst || m_droppedInBurst == 0) {
        return 0;
    }
    const std::uint32_t quiet = elapsedBetween(m_lastRequestAt, nowMs);
    return quiet >= BurstQuietMs ? 0 : BurstQuietMs - quiet;
}

std::uint32_t CtcpLimiter::takeDroppedInEndedBurst(std::uint32_t nowMs)
{
    closeBurstIfQuiet(nowMs);
    const std::uint32_t dropped = m_droppedInEndedBursts;
    m_droppedInEndedBursts = 0;
    return dropped;
}

bool mayAnswerCtcp(PresentationContext& context, QByteArrayView sender)
{
    const std::uint32_t now = tickCount();
    reportEndedBurst(context, now);
    switch (context.control().ctcpLimiter().request(sender, now)) {
    case CtcpLimiter::Verdict::Answer:
        return true;
    case CtcpLimiter::Verdict::FirstDrop:
        context.control().startTimer(TimerId::CtcpBurst,
                                     static_cast<int>(CtcpLimiter::BurstQuietMs));
        return false;
    case CtcpLimiter::Verdict::Drop:
        return false;
    }
    return false;
}

void ctcpBurstTimerFired(PresentationContext& context)
{
    const std::uint32_t now = tickCount();
    context.control().stopTimer(TimerId::CtcpBurst);
    reportEndedBurst(context, now);
    // With the first drop at 0 ms and another request at 4000, the timer fires at 10000 after 6000
    // quiet ms, and runs again for the remaining 4000.
    if (const std::uint32_t left = context.control().ctcpLimiter().msUntilBurstEnds(now);
        left != 0) {
        context.control().startTimer(TimerId::CtcpBurst, static_cast<int>(left));
    }
}

} // namespace tavlo
