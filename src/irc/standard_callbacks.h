#pragma once

// The 32 command callbacks the worker registers, as one table.

#include "irc/irc_event.h"
#include "irc/irc_parser.h"

#include <array>
#include <cstdint>

namespace tavlo {

/// One row of the standard table: a command and the event type its callback delivers, or
/// none for a command that is claimed but produces nothing.
struct StandardCallback {
    const char* command;
    bool producesEvent;
    IrcEventType type; ///< meaningful only when producesEvent
    int (*callback)(const char* params, const IrcMessage& message, IrcSession& session);
};

/// Number of rows of the standard table.
inline constexpr std::size_t StandardCallbackCount = 32;

/// The standard table in registration order.
const std::array<StandardCallback, StandardCallbackCount>& standardCallbacks();

/// Registers the standard table on `parser`, in its order (worker thread, at start).
void registerStandardCallbacks(IrcParser& parser);

} // namespace tavlo
