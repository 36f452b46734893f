#pragma once

// The server-line parser: splits a line in place into origin, command and parameters,
// answers a bare PING, keeps the membership table and the own nick up to date and hands the
// line to the callback registered for its command.

#include "irc/irc_event.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavlo {

/// A command callback: the parameter text (may be null), the line's origin record and the
/// session. Every pointer is valid only during the call. The result is not read.
using CommandCallback =
    std::function<int(const char* params, const IrcMessage& message, IrcSession& session)>;

/// Parses and dispatches server lines. Worker thread only, except members(), whose queries
/// are safe from any thread.
class IrcParser : public LineHandler {
public:
    explicit IrcParser(IrcSession& session);
    ~IrcParser() override;
    IrcParser(const IrcParser&) = delete;
    IrcParser& operator=(const IrcParser&) = delete;

    /// LineHandler: the line ends at `length` or at its first NUL, whichever comes first.
    void handleLine(char* line, std::size_t length) override;
    /// Parses and dispatches one zero-terminated line, cutting it in place.
    void parseLine(char* line);

    /// Appends a row to the callback table (the name is copied).
    void registerCallback(std::string_view command, CommandCallback callback);
    /// Calls the first row whose name equals `command` byte for byte: 1 when one was found.
    int dispatchCommand(const char* command, const char* params, const IrcMessage& message);
    /// Number of rows in the callback table.
    std::size_t callbackCount() const { return m_callbacks.size(); }

    /// The membership table the parser keeps.
    MembershipTable& members() { return m_members; }
    const MembershipTable& members() const { return m_members; }
    /// Empties the membership table (before every connection attempt).
    void clearMembers() { m_members.clear(); }

    IrcSession& session() { return m_session; }

private:
    struct CallbackRow {
        std::string command;
        CommandCallback callback;
    };

    void parseWithoutPrefix(char* line);
    void parseWithPrefix(char* line);
    /// The command's own work; false when the line is finished (no dispatch, no fallback).
    bool doOwnWork(const char* command, char*& params, IrcMessage& message);
    void onJoin(const IrcMessage& message, const char* params);
    void onQuit(const IrcMessage& message, const char* params);
    bool onMode(IrcMessage& message, char*& params);
    void onNames(char*& params);
    void onNick(const IrcMessage& message, const char* params);
    void onPart(const IrcMessage& message, const char* params);
    void onKick(const char* params);
    void deliverStatusText(const char* params);

    IrcSession& m_session;
    MembershipTable m_members;
    std::vector<CallbackRow> m_callbacks;
    /// Index of the first row of each name, so a lookup does not compare every row.
    std::unordered_map<std::string_view, std::size_t> m_firstRow;
};

} // namespace tavlo
