/*
 * Keeps a per-connection list of watched nicks in step with the open query tabs and sends the
 * matching MONITOR lines. The state lives in the connection's MonitorState, where an absent limit
 * means no offer, so nothing is added to the list. The first offer fills the list from the tabs,
 * and tabs opening or closing then change it one nick at a time. Additions are recorded before
 * they are sent, and a full-list reply takes the refused nicks out again.
 */
#include "presentation/query_monitor.h"

#include "catalogue/catalogue.h"
#include "irc/case_mapping.h"
#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "irc/irc_event.h"
#include "irc/irc_session.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// "MONITOR + " before the nicks, and the CR LF after them.
constexpr std::size_t MonitorFrameBytes = 10 + 2;

/// The nick a query tab watches; empty for "System", a channel, or a name MONITOR can't carry.
QString queryNick(PresentationContext& context, const QString& tab)
{
    if (tab.isEmpty() || tab == QStringView(SystemTabName) ||
        isChannelName(tab, context.session().channelTypes())) {
        return {};
    }
    const QString nick = messageTarget(tab);
    // A comma would split the nick in two entries; a blank would end the list.
    if (nick.contains(u',') || nick.contains(u' ') || nick.startsWith(u':')) {
        return {};
    }
    return nick;
}

// Compares under the session's case mapping, so "Bob" and "bob" are one entry; gives -1 when the
// nick is not listed.
qsizetype indexOfNick(const PresentationContext& context, const QStringList& nicks,
                      const QString& nick)
{
    const CaseMapping mapping = context.session().caseMapping();
    for (qsizetype i = 0; i < nicks.size(); ++i) {
        if (sameName(nicks[i], nick, mapping)) {
            return i;
        }
    }
    return -1;
}

// False without an offer as well as at the limit: with a limit of 3, a third nick still fits and a
// fourth does not.
bool hasRoom(const MonitorState& monitor)
{
    return monitor.limit && static_cast<std::size_t>(monitor.nicks.size()) < *monitor.limit;
}

void sendMonitor(PresentationContext& context, char sign, const QStringList& nicks)
{
    IrcSession& session = context.session();
    // Nicks are encoded before they are packed, because the line limit counts bytes and not
    // characters.
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<std::size_t>(nicks.size()));
    for (const QString& nick : nicks) {
        bytes.push_back(session.nameBytes(nick));
    }
    // Sent at once, as the history requests are: a handful of lines per connection, not
    // the user's talk, and nothing to say when the connection has gone meanwhile.
    for (const QByteArray& line : monitorLines(sign, bytes)) {
        sendRaw(session, line);
    }
}

} // namespace

std::vector<QByteArray> monitorLines(char sign, const std::vector<QByteArray>& nicks,
                                     std::size_t limit)
{
    std::vector<QByteArray> lines;
    // The sizes are unsigned: without this check a small limit would wrap round to a huge room.
    if (limit <= MonitorFrameBytes) {
        return lines;
    }
    const std::size_t room = limit - MonitorFrameBytes;
    const QByteArray head = QByteArray("MONITOR ") + sign + ' ';
    QByteArray list;
    for (const QByteArray& nick : nicks) {
        const auto size = static_cast<std::size_t>(nick.size());
        if (size == 0 || size > room) {
            continue;
        }
        // The 1 is the comma. With a limit of 20 the room is 8: "anna,bob" fills it exactly, and
        // "carl" (8 + 1 + 4 = 13) starts a second line.
        if (!list.isEmpty() && static_cast<std::size_t>(list.size()) + 1 + size > room) {
            lines.push_back(head + list);
            list.clear();
        }
        if (!list.isEmpty()) {
            list += ',';
        }
        list += nick;
    }
    if (!list.isEmpty()) {
        lines.push_back(head + list);
    }
    return lines;
}

void takeMonitorSupport(PresentationContext& context, std::optional<std::size_t> limit)
{
    MonitorState& monitor = context.connection().monitor;
    if (!limit) {
        monitor = MonitorState();
        return;
    }
    // Must be read before the limit is stored, or no offer would ever count as the first.
    const bool firstOffer = !monitor.limit;
    monitor.limit = limit;
    if (!firstOffer) {
        return; // a later 005 line: the nicks were asked for already
    }
    const TabList& tabs = context.tabs();
    QStringList added;
    // Tab 0 is "System". Room is checked again for each tab since the loop itself fills the list:
    // with a limit of 2, only the first two query nicks are taken.
    for (int i = 1; i < tabs.count() && hasRoom(monitor); ++i) {
        const QString nick = queryNick(context, tabs.tabNameAt(i));
        if (!nick.isEmpty() && indexOfNick(context, monitor.nicks, nick) < 0) {
            monitor.nicks << nick;
            added << nick;
        }
    }
    if (!added.isEmpty()) {
        sendMonitor(context, '+', added);
    }
}

void monitorTabOpened(PresentationContext& context, const QString& name)
{
    MonitorState& monitor = context.connection().monitor;
    if (!hasRoom(monitor) || !context.session().isConnected()) {
        return;
    }
    const QString nick = queryNick(context, name);
    if (nick.isEmpty() || indexOfNick(context, monitor.nicks, nick) >= 0) {
        return;
    }
    monitor.nicks << nick;
    sendMonitor(context, '+', {nick});
}

void monitorTabClosed(PresentationContext& context, const QString& name)
{
    MonitorState& monitor = context.connection().monitor;
    const QString nick = queryNick(context, name);
    const qsizetype index = nick.isEmpty() ? -1 : indexOfNick(context, monitor.nicks, nick);
    // Nicks that were never taken, or that a 734 removed, need no "-" line.
    if (index < 0) {
        return;
    }
    monitor.nicks.removeAt(index);
    sendMonitor(context, '-', {nick});
}

void showMonitorListFull(PresentationContext& context, const IrcEvent& event)
{
    // "<nick> <limit> <targets> :Monitor list is full."
    if (event.params.size() < 3) {
        return;
    }
    MonitorState& monitor = context.connection().monitor;
    const QString targets = event.params[2];
    for (const QStringView target : QStringView(targets).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype index = indexOfNick(context, monitor.nicks, target.toString());
        if (index >= 0) {
            // Once removed here, closing the nick's tab sends nothing for it.
            monitor.nicks.removeAt(index);
        }
    }
    context.printer().printSystem(
        LineKind::Info,
        {.text = catalogue::format(Msg::MonitorListFull, {event.params[1], targets})});
}

void forgetMonitoring(PresentationContext& context)
{
    // This clears the limit too, so the next connection's 005 counts as a first offer and asks for
    // the nicks again.
    context.connection().monitor = MonitorState();
    TabList& tabs = context.tabs();
    for (int i = 1; i < tabs.count(); ++i) {
        tabs.setTabPresence(tabs.tabNameAt(i), TabPresence::Unknown);
    }
}

} // namespace tavlo
