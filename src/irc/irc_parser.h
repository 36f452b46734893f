#pragma once

// The server-line parser: splits a line in place into origin, command and parameters,
// answers PING, keeps the membership table, the own nick and what the server's 005 replies
// announced up to date and hands the line to the callback registered for its command.

#include "irc/irc_event.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"
#include "irc/name_hash.h"
#include "irc/server_support.h"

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
    /// What this connection's 005 replies announced (worker thread only).
    const ServerSupport& serverSupport() const { return m_support; }
    /// Forgets what the last connection announced (before every connection attempt).
    void resetServerSupport() { m_support.reset(); }

    IrcSession& session() { return m_session; }

private:
    struct CallbackRow {
        std::string command;
        CommandCallback callback;
    };

    struct OwnWork;
    static const OwnWork OwnWorkTable[];

    /// What follows a command's own work.
    enum class AfterWork {
        Finish,           ///< nothing: no dispatch, no status text
        Dispatch,         ///< the dispatch; a line nobody claims is shown as status text
        DispatchTextOnly, ///< the dispatch; shown only when unclaimed and holding a ":"
        DispatchQuietly,  ///< the dispatch; never shown
    };

    void parseWithoutPrefix(char* line);
    void parseWithPrefix(char* prefix);
    // The commands' own work before the dispatch. `params` may be moved on to what the
    // dispatch gets.
    AfterWork workTarget(IrcMessage& message, char*& params);
    AfterWork workJoin(IrcMessage& message, char*& params);
    AfterWork workPart(IrcMessage& message, char*& params);
    AfterWork workKick(IrcMessage& message, char*& params);
    AfterWork workQuit(IrcMessage& message, char*& params);
    AfterWork workNick(IrcMessage& message, char*& params);
    AfterWork workMode(IrcMessage& message, char*& params);
    AfterWork workNames(IrcMessage& message, char*& params);
    AfterWork workPing(IrcMessage& message, char*& params);
    AfterWork workWelcome(IrcMessage& message, char*& params);
    AfterWork workSupport(IrcMessage& message, char*& params);
    /// The status text of a line nobody claimed.
    void showUnclaimed(std::string_view command, char* params, AfterWork after);
    bool isOwnNick(std::string_view nick) const;
    int dispatch(std::string_view command, const char* params, const IrcMessage& message);

    IrcSession& m_session;
    MembershipTable m_members;
    ServerSupport m_support;
    std::vector<MessageTag> m_tags; ///< the tags of the line being parsed; kept for its room
    std::vector<CallbackRow> m_callbacks;
    /// Index of the first row of each name, so a lookup does not compare every row. Its keys
    /// are the registered names only, so the plain hash will do.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return plainNameHash(s); }
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> m_firstRow;
};

} // namespace tavlo
