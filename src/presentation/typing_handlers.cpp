/*
 * Turns typing tags into entries of the connection's TypingNotices, and takes them out again when
 * another event shows that the typing is over. Both directions find the tab of a message through
 * tabOf(), so a typer's line looks for the entry under the name their tag was filed under. Both
 * also hand over the session's case mapping before they touch an entry, because entries are
 * matched by tab and nick under that mapping.
 */
#include "presentation/typing_handlers.h"

#include "irc/case_mapping.h"
#include "irc/channel_name.h"
#include "irc/irc_session.h"
#include "irc/server_time.h"
#include "platform/tick.h"
#include "presentation/printer.h"
#include "presentation/typing_notices.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// The tab a line from `nick` to `target` belongs in: the channel's, or the sender's query
/// tab when it came to the user; empty for any other target.
QString tabOf(PresentationContext& context, const QString& nick, const QString& target)
{
    IrcSession& session = context.session();
    if (isChannelName(target, session.channelTypes())) {
        return target;
    }
    if (sameName(target, context.settings().Nick, session.caseMapping())) {
        return queryTabName(nick);
    }
    return {};
}

} // namespace

void handleTyping(PresentationContext& context, IrcEvent& event)
{
    if (!context.settings().TypingNotices || event.nick.isEmpty() ||
        context.printer().origin().history) {
        return; // typing replayed from history says nothing of now
    }
    // The draft name is read only when +typing is absent. A +typing tag with an unknown value
    // therefore ends the matter, even if +draft/typing holds a known one.
    std::optional<QString> value = tagValue(event.tags, u"+typing");
    if (!value) {
        value = tagValue(event.tags, u"+draft/typing");
    }
    const std::optional<TypingState> state = value ? typingStateNamed(*value) : std::nullopt;
    const CaseMapping mapping = context.session().caseMapping();
    if (!state || sameName(event.nick, context.settings().Nick, mapping)) {
        return; // an unknown state, or the own typing from another client
    }
    const QString tab = tabOf(context, event.nick, event.target);
    if (tab.isEmpty() || context.tabs().findTab(tab) < 0) {
        return; // typing opens no tab
    }
    TypingNotices& typing = context.connection().typing;
    typing.setCaseMapping(mapping);
    typing.update(tab, event.nick, *state, tickCount());
}

void endTypingBy(PresentationContext& context, const IrcEvent& event)
{
    TypingNotices& typing = context.connection().typing;
    if (typing.empty()) {
        return; // the usual case: one test per event
    }
    typing.setCaseMapping(context.session().caseMapping());
    switch (event.type) {
    case IrcEventType::PrivateMessage:
    case IrcEventType::Notice:
        if (!event.nick.isEmpty()) {
            // For a target that is neither a channel nor the user, tabOf() gives an empty name.
            // handleTyping() adds no entry without a tab name, so nothing is dropped then.
            typing.stopped(tabOf(context, event.nick, event.target), event.nick);
        }
        break;
    case IrcEventType::Part:
        if (!event.params.isEmpty()) {
            // The user's own part ends the typing of everybody in that channel, while another's
            // part ends only theirs.
            if (sameName(event.nick, context.settings().Nick, context.session().caseMapping())) {
                typing.left(event.params.view(0));
            } else {
                typing.stopped(event.params.view(0), event.nick);
            }
        }
        break;
    case IrcEventType::Kick:
        // The one who goes is the second parameter, not event.nick, so both parameters must be
        // there before either is read.
        if (event.params.size() >= 2) {
            if (sameName(event.params.view(1), context.settings().Nick,
                         context.session().caseMapping())) {
                typing.left(event.params.view(0));
            } else {
                typing.stopped(event.params.view(0), event.params.view(1));
            }
        }
        break;
    case IrcEventType::ChannelQuit:
        // No channel is needed, as quit() drops the nick in every tab; a repeated event for the
        // same nick finds nothing more.
        typing.quit(event.nick);
        break;
    case IrcEventType::NickChange:
        // An empty new nick is passed over, because renamed() would store it as the typer's name.
        if (!event.params.isEmpty() && !event.params.view(0).isEmpty()) {
            typing.renamed(event.nick, event.params[0]);
        }
        break;
    case IrcEventType::ConnectionLost:
        typing.clear();
        break;
    default:
        break;
    }
}

} // namespace tavlo
