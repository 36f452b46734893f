#pragma once

// One row per server command: the command, the engine's own work on its lines (membership,
// own nick, 005, the PING answer) and the event it delivers. A new command is one row here
// and one in the dispatcher's table.

#include "irc/irc_event.h"
#include "irc/irc_message.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace tavlo {

class IrcSession;
class MembershipTable;
class ServerSupport;

/// What follows a command's own work.
enum class AfterWork : std::uint8_t {
    Finish,           ///< nothing: no event, no status text
    Dispatch,         ///< the row's event; a line no row claims is shown as status text
    DispatchTextOnly, ///< the same; shown only when unclaimed and holding a ":"
    DispatchQuietly,  ///< the same; never shown
};

/// One line as the rows' work sees it, with the state the engine keeps. Worker thread only.
struct CommandLine {
    IrcSession& session;
    MembershipTable& members;
    ServerSupport& support;
    IrcMessage& message;
    /// The parameter text: everything after the command and its space (null when absent),
    /// zero-terminated in place. The work may cut it and move it on to what the event gets.
    char* params = nullptr;
    bool hasSource = false; ///< the line began with ":" and a source
};

/// How a row ends a line.
enum class Delivery : std::uint8_t {
    Event,     ///< delivers an event of the row's type
    Claimed,   ///< delivers nothing, and the line is not shown as status text either
    Unclaimed, ///< delivers nothing of its own: the line is shown as status text
};

/// One server command.
struct CommandRow {
    std::string_view command; ///< compared byte for byte, case-sensitively
    /// The work on the line, or null. It runs only for lines with a source, unless
    /// `workWithoutSource` is set.
    AfterWork (*work)(CommandLine& line);
    bool needsParams;       ///< a line with a source but no parameter text is dropped
    bool workWithoutSource; ///< the work runs for a line without a source too
    Delivery delivery;
    IrcEventType type; ///< meaningful only for Delivery::Event
};

/// Every row, sorted by command.
std::span<const CommandRow> commandRows();
/// The row of `command`, or null.
const CommandRow* findCommandRow(std::string_view command);

/// Does the line's own work and delivers what its row (or the lack of one) says. Worker
/// thread only.
void handleCommand(CommandLine& line);

} // namespace tavlo
