/*
 * Paces outgoing lines with a token bucket and keeps the ones that must wait. sendPaced hands a
 * line to the queue, which sends it or stores it, and starts two timers: one lets lines out as
 * tokens come back, the other tells the tabs how many lines wait. Direct and delayed sends both go
 * through sendNow, so each spends a token, even when it fails, and runs the callback only on
 * success. When the connection ends, dropWaitingLines empties the queue and fills the bucket
 * again.
 */
#include "presentation/send_queue.h"

#include "catalogue/catalogue.h"
#include "irc/irc_session.h"
#include "platform/tick.h"
#include "presentation/own_lines.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"

#include <algorithm>
#include <utility>

namespace tavlo {

// The clock is read through the member, as the parameter has been moved from by then; this relies
// on m_clock being declared before m_lastRefill.
SendQueue::SendQueue(IrcSession& session, Clock clock)
    : m_session(session), m_clock(std::move(clock)), m_lastRefill(m_clock())
{
}

void SendQueue::setPace(std::uint32_t paceMs)
{
    m_paceMs = paceMs;
}

void SendQueue::refill()
{
    const std::uint32_t now = m_clock();
    if (m_tokens >= BucketLines || m_paceMs == 0) {
        m_tokens = BucketLines;
        m_lastRefill = now;
        return;
    }
    // Only whole lines are gained: with a pace of 2000, 0 tokens and 4500 ms gone, 2 tokens come
    // in and m_lastRefill moves on by 4000, so the other 500 ms count towards the next one.
    const std::uint32_t gained = elapsedBetween(m_lastRefill, now) / m_paceMs;
    if (gained == 0) {
        return;
    }
    m_tokens = static_cast<int>(
        std::min<std::uint32_t>(BucketLines, static_cast<std::uint32_t>(m_tokens) + gained));
    // A full bucket's wait for its next line starts only when a line is taken from it.
    m_lastRefill = m_tokens >= BucketLines ? now : m_lastRefill + gained * m_paceMs;
}

bool SendQueue::sendNow(const Send& sendLine, const Sent& sent, int* result)
{
    --m_tokens;
    *result = sendLine(m_session);
    if (*result < 0) {
        return false;
    }
    if (sent) {
        sent();
    }
    return true;
}

int SendQueue::send(const QString& tab, Send sendLine, Sent sent)
{
    if (!m_session.isConnected()) {
        return CommandResult::NotConnected;
    }
    refill();
    // A free token is not enough: while older lines wait, a new one goes behind them, or it would
    // overtake them.
    if (m_lines.empty() && (m_paceMs == 0 || m_tokens > 0)) {
        int result = 0;
        sendNow(sendLine, sent, &result);
        return result;
    }
    m_lines.push_back({tab, std::move(sendLine), std::move(sent)});
    m_newlyWaiting.insert(tab);
    return SendResult::Queued;
}

int SendQueue::release()
{
    refill();
    while (!m_lines.empty() && (m_paceMs == 0 || m_tokens > 0)) {
        Waiting line = std::move(m_lines.front());
        m_lines.pop_front();
        int result = 0;
        if (!sendNow(line.sendLine, line.sent, &result)) {
            // Not sent: it waits on with the rest, no more tries, until the end of the
            // connection drops them and says how many went unsent.
            m_lines.push_front(std::move(line));
            return -1;
        }
    }
    if (m_lines.empty()) {
        return -1;
    }
    // The loop ended for want of a token, so the pace is not 0 here. With a pace of 2000 and 500
    // ms since the last refill this gives 1500; the min keeps the unsigned subtraction from
    // wrapping when the time is already up.
    return static_cast<int>(m_paceMs - std::min(m_paceMs, elapsedBetween(m_lastRefill, m_clock())));
}

std::map<QString, int> SendQueue::clear()
{
    std::map<QString, int> dropped;
    for (const Waiting& line : m_lines) {
        ++dropped[line.tab];
    }
    m_lines.clear();
    m_newlyWaiting.clear();
    m_toldAt.clear();
    m_tokens = BucketLines;
    m_lastRefill = m_clock();
    return dropped;
}

int SendQueue::waitingFor(const QString& tab) const
{
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](const Waiting& line) { return line.tab == tab; }));
}

std::set<QString> SendQueue::takeNewlyWaitingTabs()
{
    const std::uint32_t now = m_clock();
    for (const QString& tab : m_newlyWaiting) {
        m_toldAt[tab] = now;
    }
    return std::exchange(m_newlyWaiting, {});
}

std::vector<QString> SendQueue::takeTabsToRetell()
{
    const std::uint32_t now = m_clock();
    std::vector<QString> due;
    for (auto it = m_toldAt.begin(); it != m_toldAt.end();) {
        // A tab whose lines are all gone leaves the map, so it is told again only after
        // takeNewlyWaitingTabs enters it anew.
        if (waitingFor(it->first) == 0) {
            it = m_toldAt.erase(it);
            continue;
        }
        if (elapsedBetween(it->second, now) >= RetellMs) {
            due.push_back(it->first);
            it->second = now;
        }
        ++it;
    }
    return due;
}

namespace {

/// Says in `tab` how many of its lines wait.
void tellWaiting(PresentationContext& context, const QString& tab)
{
    SendQueue& queue = context.sendQueue();
    const int count = queue.waitingFor(tab);
    if (count > 0 && !tab.isEmpty()) {
        const QString seconds = QString::number(static_cast<double>(queue.pace()) / 1000.0, 'g', 3);
        context.printer().print(LineKind::TabNotice, tab,
                                {.text = catalogue::format(Msg::LinesWaiting, {count, seconds})});
    }
}

void scheduleRelease(PresentationContext& context, int waitMs)
{
    if (waitMs < 0) {
        context.control().stopTimer(TimerId::SendQueue);
    } else {
        context.control().startTimer(TimerId::SendQueue, waitMs);
    }
}

} // namespace

int sendPaced(PresentationContext& context, const QString& tab, SendQueue::Send sendLine,
              SendQueue::Sent sent)
{
    SendQueue& queue = context.sendQueue();
    const bool wasWaiting = queue.waiting() > 0;
    const int result = queue.send(tab, std::move(sendLine), std::move(sent));
    // Only a line that finds the queue empty starts the release timer, so later ones do not
    // restart the wait. release() may find a fresh token and send the line right here, hence the
    // second look at waiting() below.
    if (queue.waiting() > 0 && !wasWaiting) {
        scheduleRelease(context, queue.release());
    }
    if (result == SendResult::Queued && queue.waiting() > 0) {
        // Said once the lines of this turn are all in (a paste is many), not per line.
        context.control().startTimer(TimerId::SendQueueNote, 0);
    }
    return result;
}

void sendQueueTimerFired(PresentationContext& context)
{
    SendQueue& queue = context.sendQueue();
    // Released first, so the counts told below leave out what has just gone.
    scheduleRelease(context, queue.release());
    // The count goes down as lines go out: said again every so often, not per line.
    for (const QString& tab : queue.takeTabsToRetell()) {
        tellWaiting(context, tab);
    }
}

void sendQueueNoteTimerFired(PresentationContext& context)
{
    context.control().stopTimer(TimerId::SendQueueNote);
    for (const QString& tab : context.sendQueue().takeNewlyWaitingTabs()) {
        tellWaiting(context, tab);
    }
}

void dropWaitingLines(PresentationContext& context)
{
    // What went out but was never echoed is told too: it may not have reached anyone.
    dropUnansweredLines(context);
    context.control().stopTimer(TimerId::SendQueue);
    context.control().stopTimer(TimerId::SendQueueNote);
    // clear() returns the counts as it empties the queue, so they can still be printed; lines
    // without a tab are dropped silently.
    for (const auto& [tab, count] : context.sendQueue().clear()) {
        if (!tab.isEmpty()) {
            context.printer().print(LineKind::Status, tab,
                                    {.text = catalogue::format(Msg::LinesNotSent, {count})});
        }
    }
}

} // namespace tavlo
