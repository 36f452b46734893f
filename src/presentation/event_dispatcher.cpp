/*
 * Finds the handler for an event's type by one array lookup and runs it between the printer's
 * beginEvent and endEvent. The array is built at compile time from a list of type and handler
 * pairs, and compile-time checks refuse a type listed twice or a handler for the types meant to
 * have none. Dispatch works in a fixed order: name rules carried by the event go into the session
 * first, then the handler is looked up, then the ignore list is asked, and after that tabs, typing
 * state and printer are touched. The later steps compare names with the session's case mapping, so
 * it has to be current before them.
 */
#include "presentation/event_dispatcher.h"

#include "irc/ignore_list.h"
#include "irc/irc_session.h"
#include "presentation/channel_handlers.h"
#include "presentation/connection_handlers.h"
#include "presentation/history_handlers.h"
#include "presentation/login_handlers.h"
#include "presentation/message_handlers.h"
#include "presentation/own_lines.h"
#include "presentation/presence_handlers.h"
#include "presentation/printer.h"
#include "presentation/query_monitor.h"
#include "presentation/reply_handlers.h"
#include "presentation/typing_handlers.h"
#include "tabs/tab_list.h"

#include <array>

namespace tavlo {

namespace {

using T = IrcEventType;

// Two types may share a handler, as MotdStart and MotdEnd do, but a type may stand in one row at
// most.
struct HandlerRow {
    IrcEventType type;
    EventHandler handler;
};

/// Every type that has a handler. Ping, Pong and WhoisEnd are ignored on purpose.
constexpr HandlerRow HandlerRows[] = {
    {T::ConnectionLost, &handleConnectionLost},
    {T::ServerError, &handleServerError},
    {T::Connected, &handleConnected},
    {T::StatusText, &handleStatusText},
    {T::IdentRequest, &handleIdentRequest},
    {T::IdentReply, &handleIdentReply},
    {T::PrivateMessage, &handlePrivateMessage},
    {T::Notice, &handleNotice},
    {T::Join, &handleJoin},
    {T::Part, &handlePart},
    {T::Kick, &handleKick},
    {T::ChannelQuit, &handleChannelQuit},
    {T::NickChange, &handleNickChange},
    {T::Mode, &handleMode},
    {T::Topic, &handleTopic},
    {T::TopicReply, &handleTopicReply},
    {T::NamesEnd, &handleNamesEnd},
    {T::Welcome, &handleWelcome},
    {T::NotOnChannel, &handleNotOnChannel},
    {T::CertificateRefused, &handleTlsRefusal},
    {T::TlsFailed, &handleTlsRefusal},
    {T::SendingUtf8, &handleSendingUtf8},
    {T::CapsInUse, &handleCapsInUse},
    {T::StsUpgrade, &handleStsUpgrade},
    {T::LoggedIn, &handleLoggedIn},
    {T::LoginFailed, &handleLoginFailed},
    {T::ClientCertFailed, &handleClientCertFailed},
    {T::StsPolicy, &handleStsPolicy},
    {T::MotdStart, &handleMotdBoundary},
    {T::MotdEnd, &handleMotdBoundary},
    {T::MotdLine, &handleMotdLine},
    {T::ListStart, &handleListStart},
    {T::ListItem, &handleListItem},
    {T::ListEnd, &handleListEnd},
    {T::WhoisUser, &handleWhoisUser},
    {T::WhoisServer, &handleWhoisServer},
    {T::WhoisOperator, &handleWhoisOperator},
    {T::WhoisIdle, &handleWhoisIdle},
    {T::WhoisChannels, &handleWhoisChannels},
    {T::WhoisHost, &handleWhoisHost},
    {T::NickCollision, &handleNickError},
    {T::NickInUse, &handleNickError},
    {T::NickErroneous, &handleNickError},
    {T::Batch, &handleBatch},
    {T::Away, &handleAway},
    {T::AccountChange, &handleAccountChange},
    {T::Invite, &handleInvite},
    {T::StandardReply, &handleStandardReply},
    {T::MonitorStatus, &handleMonitorStatus},
    {T::AwayReply, &handleAwayReply},
    {T::WhoisAccount, &handleWhoisAccount},
    {T::LabelAck, &handleLabelAck},
    {T::Typing, &handleTyping},
    {T::CapsChanged, &handleCapsChanged},
};

// Slots that no row names keep the null they get from the empty braces, and handlerFor passes that
// null on as "ignored". Since Table is constexpr, a row with a code above MaxEventTypeCode stops
// the build instead of writing past the array.
constexpr std::array<EventHandler, MaxEventTypeCode + 1> buildTable()
{
    std::array<EventHandler, MaxEventTypeCode + 1> table{};
    for (const HandlerRow& row : HandlerRows) {
        table[static_cast<std::size_t>(row.type)] = row.handler;
    }
    return table;
}

// Compares each pair of rows once. Without this check a second row for a type would silently win,
// because buildTable lets a later row overwrite an earlier one.
constexpr bool rowsAreDistinct()
{
    for (std::size_t i = 0; i < std::size(HandlerRows); ++i) {
        for (std::size_t j = i + 1; j < std::size(HandlerRows); ++j) {
            if (HandlerRows[i].type == HandlerRows[j].type) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rowsAreDistinct(), "one handler per type");

constexpr std::array<EventHandler, MaxEventTypeCode + 1> Table = buildTable();
// Giving one of these five codes a handler breaks the build until its condition here is removed as
// well.
static_assert(Table[static_cast<std::size_t>(T::Ping)] == nullptr &&
                  Table[static_cast<std::size_t>(T::Pong)] == nullptr &&
                  Table[static_cast<std::size_t>(T::WhoisEnd)] == nullptr && Table[19] == nullptr &&
                  Table[33] == nullptr,
              "types without a handler of their own");

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run. Its index is
// the type code, which makes it 68 entries long for codes 0 to 67.
std::span<const EventHandler> eventHandlerTable()
{
    return Table;
}

EventHandler handlerFor(IrcEventType type)
{
    // The code stays signed for the range check: a negative value cast to size_t first would
    // become a huge index. Code 67 is the last one looked up, and 68 yields null.
    const auto code = static_cast<std::int32_t>(type);
    if (code < 0 || code > MaxEventTypeCode) {
        return nullptr;
    }
    return Table[static_cast<std::size_t>(code)];
}

void dispatchEvent(PresentationContext& context, IrcEvent* event)
{
    if (event == nullptr) {
        return;
    }
    // This stands before the handler lookup, so rules take effect even when the event's own type
    // is ignored, and the ignore check below already compares names by them.
    if (event->nameRules) {
        // From this event on the names read the new way; the worker may have read further
        // replies already, which come with their own events.
        const NameRules& rules = *event->nameRules;
        context.session().setChannelTypes(rules.channelTypes);
        context.session().setCaseMapping(rules.caseMapping);
        context.connection().serverNickLength = rules.nickLength;
        takeMonitorSupport(context, rules.monitorLimit);
    }
    if (const EventHandler handler = handlerFor(event->type)) {
        // The one place ignored lines are dropped: before any tab, sound, log, notification
        // or CTCP answer.
        if (context.ignores().ignores(*event, context.session().caseMapping())) {
            // Leaving here owes no endEvent, since beginEvent has not run yet. Name rules taken
            // from the event above stay in force.
            return;
        }
        // Tabs are found by name as the server compares names at the time of this event.
        context.tabs().setCaseMapping(context.session().caseMapping());
        endTypingBy(context, *event);
        Printer& printer = context.printer();
        // From here to endEvent there is no early return. A new exit in between would have to call
        // endEvent too.
        printer.beginEvent(event->tags);
        noteAccountTag(context, *event);
        // An answer to a labeled own line (its echo, its refusal) is told with that line.
        if (!answerToOwnLine(context, *event)) {
            // The handler gets the event by mutable reference and may change it, so the steps that
            // read it as it came stand before this call.
            handler(context, *event);
        }
        printer.endEvent();
    }
}

} // namespace tavlo
