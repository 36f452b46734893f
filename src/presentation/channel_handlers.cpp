#include "presentation/channel_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"
#include "platform/codepage.h"
#include "presentation/colour_codes.h"
#include "presentation/history_handlers.h"
#include "presentation/own_nick.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QDateTime>
#include <QStringList>

namespace tavlo {

namespace {

bool isOwn(PresentationContext& context, const IrcEvent& event)
{
    return event.nick == context.settings().Nick;
}

/// `text` before `end` without the blanks that lead up to it.
QString beforeSeparator(const QString& text, qsizetype end)
{
    qsizetype cut = end;
    while (cut > 0 && text.at(cut - 1) == u' ') {
        --cut;
    }
    return text.left(cut);
}

/// The green line in the channel's tab and its plain twin in the channel's log.
void addChannelEvent(PresentationContext& context, const QString& channel, const QString& text)
{
    context.printer().print(LineKind::Event, channel, {.text = text});
}

/// A topic text "... :topic": the text before the ":" (its blanks off) and the topic.
/// False unless the ":" stands at position 2 or later and something follows it.
bool splitTopic(const QString& text, QString& before, QString& topic)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 2 || colon + 1 >= text.size()) {
        return false;
    }
    before = beforeSeparator(text, colon);
    topic = text.mid(colon + 1);
    return !before.isEmpty();
}

/// The tab keeps the topic as plain text for the line above its chat.
void keepTopic(PresentationContext& context, const QString& channel, const QString& topic)
{
    context.tabs().setTopic(channel, stripIrcCodes(topic).simplified());
}

void addTopic(PresentationContext& context, const QString& channel, const QString& formatted)
{
    context.printer().print(LineKind::Topic, channel, {.text = formatted});
}

} // namespace

void handleJoin(PresentationContext& context, IrcEvent& event)
{
    // The first parameter: an extended-join line names the account and real name after it.
    QString channel = event.params.isEmpty() ? event.text : event.params[0];
    if (channel.startsWith(u':')) {
        channel.remove(0, 1);
    }
    if (channel.isEmpty()) {
        return; // selecting a tab without a name would leave no tab current
    }
    // extended-join: "JOIN #c account :real name", the account "*" when logged out.
    if (event.params.size() >= 3 && !event.nick.isEmpty()) {
        const QString account = event.params[1];
        context.usersWindow().setUserAccount(event.nick, account == u"*" ? QString() : account);
    }
    if (!isOwn(context, event)) {
        addChannelEvent(context, channel, catalogue::format(Msg::HasJoined, {event.nick, channel}));
        if (usersListShows(context, channel)) {
            context.usersWindow().addUserToList(event.nick);
        }
        return;
    }
    TabList& tabs = context.tabs();
    // A channel that has its tab already (a rejoin after a reconnect) is no new tab, so a
    // full list does not refuse it.
    if (tabs.findTab(channel) < 0 && tabs.count() >= MaxTabs) {
        IrcSession& session = context.session();
        sendPart(session, session.nameBytes(channel));
        context.printer().printSystem(LineKind::Status,
                                      {.text = catalogue::format(Msg::TooManyChannels, {channel})});
        return;
    }
    // Only a new tab comes forward. A tab that exists is a rejoin after a reconnect or a kick;
    // the user's own /join selects it, the server's echo does not move the view.
    if (tabs.openTab(channel)) {
        tabs.selectTabByName(channel);
    }
    // Joined again after a kick: closing the tab must part the channel again.
    tabs.setTabLeft(channel, false);
    context.usersWindow().refreshUsersList();
    addChannelEvent(context, channel, catalogue::format(Msg::NowTalkingIn, {channel}));
    askForChannelHistory(context, channel);
}

void handlePart(PresentationContext& context, IrcEvent& event)
{
    QString channel = event.text;
    QString reason;
    if (channel.contains(u' ')) {
        const qsizetype colon = channel.indexOf(u':');
        if (colon >= 0) {
            reason = channel.mid(colon + 1);
            channel = beforeSeparator(channel, colon);
        } else {
            while (!channel.isEmpty() && channel.back().isSpace()) {
                channel.chop(1);
            }
        }
    }
    if (channel.isEmpty()) {
        return; // no tab and no log file has an empty name
    }
    if (isOwn(context, event)) {
        // Only a tab that was really closed moves the user to "System".
        if (context.tabs().closeTab(channel)) {
            context.tabs().selectTab(0);
        }
        return;
    }
    const QString where =
        reason.isEmpty() ? channel : channel + QStringLiteral(" (") + reason + u')';
    addChannelEvent(context, channel, catalogue::format(Msg::HasLeft, {event.nick, where}));
    if (usersListShows(context, channel)) {
        context.usersWindow().removeUserFromList(event.nick);
    }
}

void handleKick(PresentationContext& context, IrcEvent& event)
{
    const QString& text = event.text;
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) {
        return;
    }
    const QString channel = text.left(blank);
    if (channel.isEmpty()) {
        return;
    }
    const QString rest = text.mid(blank + 1);
    QString kicked = rest;
    QString reason;
    const qsizetype colon = rest.indexOf(u':');
    if (colon >= 0) {
        kicked = beforeSeparator(rest, colon);
        reason = rest.mid(colon + 1);
        if (kicked.isEmpty()) {
            // "#chan :nick": the nick is the last parameter, and there is no reason.
            kicked = reason;
            reason.clear();
        }
    }
    context.printer().print(
        LineKind::Status, channel,
        {.text = catalogue::format(Msg::HasKicked, {event.nick, kicked, reason})});
    const bool own = kicked == context.settings().Nick;
    if (own) {
        context.tabs().setTabLeft(channel, true); // closing the tab later sends no PART
    }
    // A kicked member is gone from the channel; the list must not offer actions on them.
    // The parser has dropped every member of a channel the user was kicked from.
    if (usersListShows(context, channel)) {
        if (own) {
            context.usersWindow().refreshUsersList();
        } else {
            context.usersWindow().removeUserFromList(kicked);
        }
    }
}

void handleChannelQuit(PresentationContext& context, IrcEvent& event)
{
    QString message = event.text.mid(1); // the ":" of the quit message
    if (message.isEmpty()) {
        message = QStringLiteral(" ");
    }
    addChannelEvent(context, event.target, catalogue::format(Msg::HasQuit, {event.nick, message}));
    if (usersListShows(context, event.target)) {
        context.usersWindow().removeUserFromList(event.nick);
    }
    context.usersWindow().forgetUserMarks(event.nick);
}

void handleNickChange(PresentationContext& context, IrcEvent& event)
{
    QString newNick = event.text;
    if (newNick.startsWith(u':')) {
        newNick.remove(0, 1); // a server may send the nick without it
    }
    if (newNick.isEmpty()) {
        return; // nothing to show, and no empty nick saved as the user's
    }
    const LineFields changed{.text = catalogue::format(Msg::ChangedName, {event.nick, newNick})};
    TabList& tabs = context.tabs();
    if (isOwn(context, event)) {
        adoptOwnNick(context, newNick);
        context.printer().printSystem(LineKind::Verbatim, changed);
    }
    context.usersWindow().renameUserMarks(event.nick, newNick);
    // The worker put the nick's channels in the event as of its line.
    for (const QString& channel : std::as_const(event.channels)) {
        context.printer().print(LineKind::Event, channel, changed);
        if (usersListShows(context, channel)) {
            context.usersWindow().renameUserInList(event.nick, newNick);
        }
    }
}

void handleMode(PresentationContext& context, IrcEvent& event)
{
    if (event.text.isEmpty()) {
        return;
    }
    const QString& text = event.text;   // the whole MODE parameter text
    const QString& setter = event.nick; // the source nick, converted by the worker
    if (isChannelName(text, context.session().channelTypes())) {
        const qsizetype first = text.indexOf(u' ');
        if (first < 0) {
            return; // no change named
        }
        const qsizetype second = text.indexOf(u' ', first + 1);
        const QString channel = text.left(first);
        // A change without arguments ("+m", "-t") is shown as well as one naming members.
        QString change =
            second < 0 ? text.mid(first + 1)
                       : text.mid(first + 1, second - first - 1) + u' ' + text.mid(second + 1);
        if (change.startsWith(u':')) {
            change.remove(0, 1); // sent as a trailing parameter
        }
        if (change.trimmed().isEmpty()) {
            return;
        }
        context.printer().print(LineKind::Status, channel,
                                {.text = catalogue::format(Msg::SetsMode, {setter, change})});
        // The list moves the rows of the members whose status changed.
        if (second >= 0 && usersListShows(context, channel)) {
            context.usersWindow().changeModesInList(text.mid(first + 1));
        }
        return;
    }
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        return;
    }
    context.printer().printSystem(
        LineKind::Info,
        {.text = catalogue::format(Msg::SetsMode, {text.left(colon), text.mid(colon + 1)})});
}

void handleTopic(PresentationContext& context, IrcEvent& event)
{
    QString channel;
    QString topic;
    if (!splitTopic(event.text, channel, topic)) {
        // "#chan :" with nothing after it takes the topic away.
        const qsizetype colon = event.text.indexOf(u':');
        if (colon >= 2 && colon + 1 == event.text.size()) {
            keepTopic(context, beforeSeparator(event.text, colon), {});
        }
        return;
    }
    keepTopic(context, channel, topic);
    addTopic(context, channel, catalogue::format(Msg::SetsTopic, {event.nick, topic}));
}

void handleTopicReply(PresentationContext& context, IrcEvent& event)
{
    QString before;
    QString topic;
    if (!splitTopic(event.text, before, topic)) {
        return;
    }
    const qsizetype hash = before.indexOf(u'#');
    if (hash < 0) {
        return;
    }
    keepTopic(context, before.mid(hash), topic);
    addTopic(context, before.mid(hash), catalogue::format(Msg::CurrentTopic, {topic}));
}

void handleNamesEnd(PresentationContext& context, IrcEvent& event)
{
    const QString& text = event.text;
    const qsizetype first = text.indexOf(u' ');
    const qsizetype second = first < 0 ? -1 : text.indexOf(u' ', first + 1);
    if (second < 0) {
        return;
    }
    const QString channel = text.mid(first + 1, second - first - 1);
    ConnectionState& connection = context.connection();
    for (const NamesAnswers::Answer& answer : connection.names.end(channel)) {
        // A tab closed meanwhile: the answer still has its place in "System".
        const QString tab = context.tabs().findTab(answer.tab) >= 0
                                ? answer.tab
                                : QString::fromUtf16(SystemTabName);
        context.printer().print(
            LineKind::Info, tab,
            {.text = catalogue::format(Msg::UsersInChannel, {answer.channel, int(answer.count),
                                                             answer.names.join(u' ')})},
            QString());
    }
    connection.replies.namesEnded(channel);
    if (usersListShows(context, channel)) {
        context.usersWindow().refreshUsersList();
    }
}

void gatherNames(PresentationContext& context, const IrcEvent& event)
{
    ConnectionState& connection = context.connection();
    const QString tab =
        connection.replies.tabForNames(event.target, QDateTime::currentMSecsSinceEpoch());
    if (!tab.isEmpty()) {
        connection.names.add(tab, event.target, event.text);
    }
}

} // namespace tavlo
