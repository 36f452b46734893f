#include "irc/standard_callbacks.h"

namespace tavlo {

namespace {

/// Wraps the line into an event of type T and hands it over; returns when it was handled.
template <IrcEventType T>
int deliverLine(const char* params, const IrcMessage& message, IrcSession& session)
{
    IrcEvent event;
    event.type = T;
    event.message = &message;
    event.raw = params;
    session.deliver(event);
    return 0;
}

/// Claims the command so that it produces no status text, and does nothing else.
int claimLine(const char*, const IrcMessage&, IrcSession&)
{
    return 0;
}

template <IrcEventType T> constexpr StandardCallback line(const char* command)
{
    return {command, true, T, &deliverLine<T>};
}

constexpr StandardCallback silent(const char* command)
{
    return {command, false, IrcEventType::StatusText, &claimLine};
}

using T = IrcEventType;

constexpr std::array<StandardCallback, StandardCallbackCount> Table = {{
    line<T::PrivateMessage>("PRIVMSG"),
    line<T::Join>("JOIN"),
    line<T::Part>("PART"),
    line<T::Kick>("KICK"),
    line<T::NickChange>("NICK"),
    line<T::Notice>("NOTICE"),
    line<T::Topic>("TOPIC"),
    silent("QUIT"),
    line<T::TopicReply>("332"),
    line<T::Ping>("PING"),
    line<T::Pong>("PONG"),
    line<T::MotdStart>("375"),
    line<T::MotdLine>("372"),
    line<T::MotdEnd>("376"),
    line<T::ListStart>("321"),
    line<T::ListItem>("322"),
    line<T::ListEnd>("323"),
    line<T::NickErroneous>("432"),
    line<T::NickInUse>("433"),
    line<T::NickCollision>("436"),
    silent("394"),
    line<T::NamesEnd>("366"),
    line<T::Welcome>("001"),
    line<T::WhoisUser>("311"),
    line<T::WhoisServer>("312"),
    line<T::WhoisOperator>("313"),
    line<T::WhoisIdle>("317"),
    line<T::WhoisEnd>("318"),
    line<T::WhoisChannels>("319"),
    line<T::WhoisHost>("378"),
    line<T::NotOnChannel>("442"),
    line<T::ServerError>("ERROR"),
}};

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/// Every command appears once and no two rows deliver the same type, so each line type
/// reaches exactly one handler.
constexpr bool rowsAreDistinct()
{
    for (std::size_t i = 0; i < Table.size(); ++i) {
        for (std::size_t j = i + 1; j < Table.size(); ++j) {
            if (sameText(Table[i].command, Table[j].command)) {
                return false;
            }
            if (Table[i].producesEvent && Table[j].producesEvent &&
                Table[i].type == Table[j].type) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rowsAreDistinct());

/// Only line types come from the table: none of the types other producers make.
constexpr bool typesAreLineTypes()
{
    for (const StandardCallback& row : Table) {
        if (!row.producesEvent) {
            continue;
        }
        switch (row.type) {
        case T::ChannelQuit:
        case T::Mode:
        case T::ConnectionLost:
        case T::Connected:
        case T::StatusText:
        case T::IdentRequest:
        case T::IdentReply:
            return false;
        default:
            break;
        }
    }
    return true;
}
static_assert(typesAreLineTypes());

} // namespace

const std::array<StandardCallback, StandardCallbackCount>& standardCallbacks()
{
    return Table;
}

void registerStandardCallbacks(IrcParser& parser)
{
    for (const StandardCallback& row : Table) {
        parser.registerCallback(row.command, row.callback);
    }
}

} // namespace tavlo
