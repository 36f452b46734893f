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

    /// Appends a row to the callback table (the name is copied). Before the first line only:
    /// a row added while a callback runs could move the one being called.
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

    struct OwnWork;
    static const OwnWork OwnWorkTable[];

    void parseWithoutPrefix(char* line);
    void parseWithPrefix(char* prefix);
    // The commands' own work before the dispatch; false finishes the line (no dispatch, no
    // fallback). `params` may be moved on to what the dispatch gets.
    bool workTarget(IrcMessage& message, char*& params);
    bool workJoin(IrcMessage& message, char*& params);
    bool workPart(IrcMessage& message, char*& params);
    bool workKick(IrcMessage& message, char*& params);
    bool workQuit(IrcMessage& message, char*& params);
    bool workNick(IrcMessage& message, char*& params);
    bool workMode(IrcMessage& message, char*& params);
    bool workNames(IrcMessage& message, char*& params);
    bool isOwnNick(std::string_view nick) const;
    int dispatch(std::string_view command, const char* params, const IrcMessage& message);

    IrcSession& m_session;
    MembershipTable m_members;
    std::vector<CallbackRow> m_callbacks;
    /// Index of the first row of each name, so a lookup does not compare every row.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return hashProtocolName(s); }
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> m_firstRow;
};

} // namespace tavlo
