#pragma once

// The server-line parser: reads a line in place into a message (tags, source, command,
// parameters) and hands it to its command's row (server_commands.h), with the state the
// rows' work keeps: the membership table and what the server's 005 replies announced.

#include "irc/irc_message.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"
#include "irc/server_support.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tavlo {

/// Parses server lines. Worker thread only, except members(), whose queries are safe from
/// any thread, and the hold between lines.
class IrcParser : public LineHandler {
public:
    explicit IrcParser(IrcSession& session);
    ~IrcParser() override;
    IrcParser(const IrcParser&) = delete;
    IrcParser& operator=(const IrcParser&) = delete;

    /// LineHandler: the line ends at `length` or at its first NUL, whichever comes first.
    void handleLine(char* line, std::size_t length) override;
    /// Parses and handles one zero-terminated line, cutting it in place.
    void parseLine(char* line);

    /// The membership table the rows keep.
    MembershipTable& members() { return m_members; }
    const MembershipTable& members() const { return m_members; }
    /// Empties the membership table (before every connection attempt).
    void clearMembers() { m_members.clear(); }
    /// Forgets what the last connection announced (before every connection attempt).
    void resetServerSupport();
    /// What this connection's 005 replies announced; its NICKLEN may be read from any thread.
    const ServerSupport& serverSupport() const { return m_support; }

    IrcSession& session() { return m_session; }

    /// Another thread than the one parsing: waits until the parser is between two lines of
    /// handleLine() and keeps it there until releaseLines(). `meanwhile` runs, again and
    /// again, while the line in progress is finished: its deliveries may wait for room that
    /// only the caller makes. Then the table is as of the last line's events. One holder at
    /// a time.
    void holdBetweenLines(const std::function<void()>& meanwhile);
    /// Lets the parser go on after holdBetweenLines().
    void releaseLines();

private:
    /// parseLine() of a line whose terminating NUL is at `end` (or which ends before it).
    void parseLineTo(char* line, const char* end);
    void parseWithoutPrefix(char* line);
    void parseWithPrefix(char* prefix);

    IrcSession& m_session;
    MembershipTable m_members;
    ServerSupport m_support;
    std::vector<MessageTag> m_tags;    ///< the tags of the line being parsed; kept for its room
    std::string_view m_tagText;        ///< their text when each has a value (IrcMessage::tagText)
    const char* m_lineBegin = nullptr; ///< the line being parsed (IrcMessage::lineBegin)
    const char* m_lineEnd = nullptr;
    std::atomic<bool> m_inLine{false};     ///< handleLine() is in a line
    std::atomic<bool> m_holdWanted{false}; ///< a holder waits for, or keeps, the gap
    std::mutex m_holdMutex;
    std::condition_variable m_holdReleased;
};

} // namespace tavlo
