/*
 * Applies what the server says about users' presence, accounts and invitations to the users list,
 * the query tabs and the printed lines. Each handler first checks that the event has the
 * parameters it reads and returns without effect when it is too short. The user's own away state
 * arrives by two ways, AWAY events and the numerics 305 and 306, and both end in setOwnAway.
 * Numerics without a handler of their own go through a small table, whose result tells whether the
 * reply still needs showing.
 */
#include "presentation/presence_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/case_mapping.h"
#include "irc/irc_session.h"
#include "irc/server_time.h"
#include "presentation/printer.h"
#include "presentation/query_monitor.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// The nick of a MONITOR entry, which is "nick" or "nick!user@host".
QStringView nickOfTarget(QStringView target)
{
    // "bob!u@host" gives "bob"; an entry without "!" is returned whole. The result is a view into
    // the argument and lasts no longer than its text.
    const qsizetype bang = target.indexOf(u'!');
    return bang < 0 ? target : target.first(bang);
}

bool noteUnaway(PresentationContext& context, const IrcEvent&)
{
    setOwnAway(context, false);
    // False lets the reply be printed as usual; the state change is an extra.
    return false;
}

bool noteNowAway(PresentationContext& context, const IrcEvent&)
{
    setOwnAway(context, true);
    return false;
}

bool monitorListFull(PresentationContext& context, const IrcEvent& event)
{
    showMonitorListFull(context, event);
    return true;
}

struct PresenceReplyRow {
    QStringView numeric;
    /// Notes the reply; true when it showed it itself.
    bool (*note)(PresentationContext&, const IrcEvent&);
};

// A numeric added here must return true from its function only when it printed the reply, or the
// line is lost.
constexpr PresenceReplyRow PresenceReplies[] = {
    {u"305", &noteUnaway},      // RPL_UNAWAY
    {u"306", &noteNowAway},     // RPL_NOWAWAY
    {u"734", &monitorListFull}, // ERR_MONLISTFULL
};

} // namespace

void handleAway(PresentationContext& context, IrcEvent& event)
{
    if (event.nick.isEmpty()) {
        return;
    }
    // "AWAY :text" is away, a bare "AWAY" is back.
    const bool away = !event.params.isEmpty() && !event.params.view(0).isEmpty();
    // The own nick updates the bottom bar and, like other nicks, still goes on to the users list
    // below.
    if (event.nick == context.settings().Nick) {
        setOwnAway(context, away);
    }
    context.usersWindow().setUserAway(event.nick, away);
}

void handleAccountChange(PresentationContext& context, IrcEvent& event)
{
    if (event.nick.isEmpty() || event.params.isEmpty()) {
        return;
    }
    const QString account = event.params[0];
    // "*" is the protocol's mark for no account; the users list takes an empty name for that, so
    // it is translated here.
    context.usersWindow().setUserAccount(event.nick, account == u"*" ? QString() : account);
}

void handleInvite(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 2 || event.nick.isEmpty()) {
        return;
    }
    // The first parameter is the invited nick, the second the channel.
    const QString channel = event.params[1];
    // The user's own invitation shows where they look; another's (invite-notify) in the
    // channel's tab.
    if (sameName(event.params[0], context.settings().Nick, context.session().caseMapping())) {
        context.printer().print(
            LineKind::Event, context.tabs().currentTabName(),
            {.text = catalogue::format(Msg::InvitesYou, {event.nick, channel})});
        return;
    }
    const QString line =
        catalogue::format(Msg::InvitedToChannel, {event.nick, event.params[0], channel});
    // In the channel's tab when it has one (invite-notify), else where the user looks.
    if (context.tabs().findTab(channel) >= 0) {
        context.printer().print(LineKind::Event, channel, {.text = line});
    } else {
        context.printer().printSystem(LineKind::Event, {.text = line});
    }
}

void handleStandardReply(PresentationContext& context, IrcEvent& event)
{
    // FAIL <command> <code> [<context>...] :<description>
    if (event.params.size() < 3) {
        // Command, code and description are the least a reply can have; the contexts between code
        // and description are optional.
        return;
    }
    const qsizetype count = event.params.size();
    const QString text = catalogue::format(
        Msg::StandardReply, {event.target, event.params[0], event.params[count - 1]});
    const LineKind kind = event.target == u"NOTE" ? LineKind::Event : LineKind::Status;
    // The first context parameter that names an open tab (a channel, a nick) gets it.
    for (qsizetype i = 2; i + 1 < count; ++i) {
        const QString contextName = event.params[i];
        // A context spelled like the System tab would be found as an open tab, so it is skipped.
        if (contextName != QStringView(SystemTabName) && context.tabs().findTab(contextName) >= 0) {
            context.printer().print(kind, contextName, {.text = text});
            return;
        }
    }
    context.printer().printSystem(kind, {.text = text});
}

void handleMonitorStatus(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 2) {
        return;
    }
    const TabPresence presence = event.target == u"+" ? TabPresence::Online : TabPresence::Offline;
    // The pieces of the split are views into this string, so it has to live as long as the loop.
    // For "alice!a@h,,bob" the empty piece is dropped and alice and bob are set.
    const QString list = event.params[event.params.size() - 1];
    for (const QStringView entry : QStringView(list).split(u',', Qt::SkipEmptyParts)) {
        context.tabs().setTabPresence(queryTabName(nickOfTarget(entry).toString()), presence);
    }
}

void handleWhoisAccount(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 3) {
        return;
    }
    context.printer().printSystem(
        LineKind::Event,
        {.text = catalogue::format(Msg::LoggedInAs, {event.params[1], event.params[2]})});
    // Parameter 0 is the user's own nick, 1 the nick asked about and 2 its account.
    context.usersWindow().setUserAccount(event.params[1], event.params[2]);
}

void handleAwayReply(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 3) {
        return;
    }
    const QString nick = event.params[1];
    const QString text = catalogue::format(Msg::IsAway, {nick, event.params[2]});
    const QString tab = queryTabName(nick);
    TabList& tabs = context.tabs();
    // Without a query tab there is nowhere to remember the text, so repeats are printed again in
    // System.
    if (tabs.findTab(tab) < 0) {
        context.printer().printSystem(LineKind::Event, {.text = text});
        return;
    }
    // Each message to an away nick brings the reply again: the tab shows it once.
    if (tabs.tabAwayText(tab) == event.params[2]) {
        return;
    }
    // The text is remembered for the next reply to compare with; a different away text is printed
    // and replaces it.
    tabs.setTabAwayText(tab, event.params[2]);
    context.printer().print(LineKind::Event, tab, {.text = text});
}

void noteAccountTag(PresentationContext& context, const IrcEvent& event)
{
    // History tells the account as it was then; live lines only.
    if (event.tags.isEmpty() || event.nick.isEmpty() || context.printer().origin().history) {
        return;
    }
    const std::optional<QString> account = tagValue(event.tags, u"account");
    // A missing or empty tag says nothing about the account, so the known one stays; "*" clears
    // it.
    if (account && !account->isEmpty()) {
        context.usersWindow().setUserAccount(event.nick, *account == u"*" ? QString() : *account);
    }
}

bool showPresenceReply(PresentationContext& context, const IrcEvent& event)
{
    for (const PresenceReplyRow& row : PresenceReplies) {
        if (event.command == row.numeric) {
            return row.note(context, event);
        }
    }
    // False also covers numerics the table does not list, so the caller shows them as usual.
    return false;
}

void setOwnAway(PresentationContext& context, bool away)
{
    ConnectionState& state = context.connection();
    // The server may tell the same change twice, by 306 and by the own AWAY; the second has no
    // effect. The state is stored before the bar is told, so code reached from there reads the new
    // value.
    if (state.ownAway == away) {
        return;
    }
    state.ownAway = away;
    context.control().showOwnAway(away);
}

} // namespace tavlo
