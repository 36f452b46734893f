#pragma once

// Flood protection for the lines the user's side sends: a bucket of BucketLines lines that
// refills one line every `SendPace` ms. A line that finds the bucket empty waits its turn,
// in order, and what it shows (the own message's echo) is shown only when it goes out, so
// nothing looks said that was not sent. QUIT, PONG, the keep-alive PING and the
// registration bypass it. UI thread only.

#include "settings/settings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tavlo {

class IrcSession;
class PresentationContext;

/// Lines that may go out at once before the pace holds them.
inline constexpr int BucketLines = 5;
/// How often a tab is told again how many of its lines still wait, while some do.
inline constexpr std::uint32_t RetellMs = 10000;

class SendQueue {
public:
    /// Sends one line on the session; returns what the command operation returned.
    using Send = std::function<int(IrcSession&)>;
    /// Runs once the line went out.
    using Sent = std::function<void()>;
    /// The clock: milliseconds, wrapping at 2^32 (tickCount() unless a test holds it).
    using Clock = std::function<std::uint32_t()>;

    SendQueue(IrcSession& session, Clock clock);

    /// Milliseconds per line once the bucket is empty; 0 sends everything at once.
    void setPace(std::uint32_t paceMs);
    std::uint32_t pace() const { return m_paceMs; }

    /// Sends at once when the bucket has a line left and nothing waits; then `sent` runs
    /// (when the send did not fail) and the send's result is returned. Else the line waits
    /// for `tab` and SendResult::Queued is returned. Not connected: CommandResult::NotConnected,
    /// and nothing is kept.
    int send(const QString& tab, Send sendLine, Sent sent = {});
    /// Sends the lines whose turn has come. Returns the milliseconds until the next one may
    /// go, or -1 when nothing waits.
    int release();
    /// Drops every waiting line (the connection ended) and refills the bucket. Returns how
    /// many lines each tab had waiting.
    std::map<QString, int> clear();

    /// Lines waiting, in all tabs and for `tab`.
    std::size_t waiting() const { return m_lines.size(); }
    int waitingFor(const QString& tab) const;
    /// The tabs that got waiting lines since the last call, and forgets them; their count
    /// counts as told now.
    std::set<QString> takeNewlyWaitingTabs();
    /// The tabs whose count was told RetellMs ago or more and that still have lines
    /// waiting; their count counts as told now.
    std::vector<QString> takeTabsToRetell();

private:
    struct Waiting {
        QString tab;
        Send sendLine;
        Sent sent;
    };
    void refill();
    /// Sends one line now; false when it failed.
    bool sendNow(const Send& sendLine, const Sent& sent, int* result);

    IrcSession& m_session;
    Clock m_clock;
    std::uint32_t m_paceMs = DefaultSendPace; ///< the setting's default until it is read
    int m_tokens = BucketLines;
    std::uint32_t m_lastRefill = 0;
    std::deque<Waiting> m_lines;
    std::set<QString> m_newlyWaiting;
    std::map<QString, std::uint32_t> m_toldAt; ///< when each tab's count was last told
};

/// Sends through the context's queue, and has its timers started when the line waits.
int sendPaced(PresentationContext& context, const QString& tab, SendQueue::Send sendLine,
              SendQueue::Sent sent = {});
/// TimerId::SendQueue: lets out the lines whose turn has come.
void sendQueueTimerFired(PresentationContext& context);
/// TimerId::SendQueueNote: tells each tab that got waiting lines how many wait.
void sendQueueNoteTimerFired(PresentationContext& context);
/// The connection ended: drops the waiting lines and says in each tab how many were not sent.
void dropWaitingLines(PresentationContext& context);

} // namespace tavlo
