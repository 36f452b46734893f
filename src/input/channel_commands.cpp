// The commands of channels and tabs: joining and leaving, topics, modes, kicks, the tab's
// own clear and close.

#include "catalogue/catalogue.h"
#include "input/command_functions.h"
#include "irc/channel_name.h"
#include "irc/irc_session.h"
#include "presentation/printer.h"
#include "tabs/tab_list.h"

namespace tavlo::commands {

namespace {

InputOutcome join(const Line& l, const QString& argument, bool shortForm)
{
    if (argument.isEmpty()) {
        return shortForm ? InputOutcome::Clear : InputOutcome::Beep;
    }
    const QString channel = withChannelMark(l, argument);
    if (refusedForFullList(l, channel)) {
        return InputOutcome::Keep;
    }
    // The user's own join brings an open tab forward; a new one opens with the echo.
    if (l.tabs().findTab(channel) > 0) {
        l.tabs().selectTabByName(channel);
    }
    const QByteArray bytes = l.name(channel);
    return sentOrRefused(l, paced(l, [bytes](IrcSession& s) { return sendJoin(s, bytes); }));
}

/// "NAMES"/"WHO" of the argument, bare: of the current channel.
InputOutcome askAbout(const Line& l, const QString& command, const QString& argument)
{
    const QString about = argument.isEmpty() ? currentChannel(l) : argument;
    if (about.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sendLine(l, command + u' ' + about);
}

/// A channel mode with one argument on the current channel, as the users list sets it.
InputOutcome channelMode(const Line& l, const char* modes, const QString& argument)
{
    const QString channel = currentChannel(l);
    const QString who = firstWord(argument).first;
    if (who.isEmpty() || channel.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sendLine(l, QStringLiteral("MODE %1 %2 %3").arg(channel, QLatin1String(modes), who));
}

} // namespace

InputOutcome joinShort(const Line& l, const QString& argument)
{
    return join(l, argument, true);
}

InputOutcome joinLong(const Line& l, const QString& argument)
{
    return join(l, argument, false);
}

InputOutcome part(const Line& l, const QString& argument)
{
    auto [channel, reason] = firstWord(argument);
    if (channel.isEmpty()) {
        channel = currentChannel(l); // bare: the current channel, no reason
        if (channel.isEmpty()) {
            return InputOutcome::Beep;
        }
    }
    // A query closes here, without the server; "System" is never closed.
    if (!isChannelName(channel, l.session().channelTypes()) && l.tabs().findTab(channel) > 0) {
        l.tabs().closeTab(channel);
        l.tabs().selectTabByName(QString::fromUtf16(SystemTabName));
        return InputOutcome::Clear;
    }
    const QString line = QStringLiteral("PART ") + withChannelMark(l, channel);
    // Closed by the echo.
    return sendLine(l, reason.isEmpty() ? line : line + QStringLiteral(" :") + reason);
}

InputOutcome cycle(const Line& l, const QString& argument)
{
    const QString channel = argument.isEmpty() ? currentChannel(l) : withChannelMark(l, argument);
    if (channel.isEmpty()) {
        return InputOutcome::Beep;
    }
    // Each name goes out in the bytes the server sent it in.
    const QByteArray bytes = l.name(channel);
    const InputOutcome parted =
        sentOrRefused(l, paced(l, [bytes](IrcSession& s) { return sendPart(s, bytes); }));
    return parted == InputOutcome::Clear
               ? sentOrRefused(l, paced(l, [bytes](IrcSession& s) { return sendJoin(s, bytes); }))
               : parted;
}

InputOutcome topic(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        requestCurrentTopic(l.context);
        return InputOutcome::Clear;
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Clear;
    }
    const QByteArray channel = l.name(l.current);
    const QByteArray text = l.bytes(argument);
    return sentOrRefused(
        l, paced(l, [channel, text](IrcSession& s) { return sendTopic(s, channel, text); }));
}

InputOutcome mode(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    const QString first = firstWord(argument).first;
    // A channel or someone else's nick in front is the target; else the own modes change.
    if (!first.startsWith(u'+') && !first.startsWith(u'-')) {
        return sendLine(l, QStringLiteral("MODE ") + argument);
    }
    const QByteArray modes = l.bytes(argument);
    return sentOrRefused(l, paced(l, [modes](IrcSession& s) { return sendUserMode(s, modes); }));
}

InputOutcome names(const Line& l, const QString& argument)
{
    return askAbout(l, QStringLiteral("NAMES"), argument);
}

InputOutcome who(const Line& l, const QString& argument)
{
    return askAbout(l, QStringLiteral("WHO"), argument);
}

InputOutcome invite(const Line& l, const QString& argument)
{
    const auto [nickName, where] = firstWord(argument);
    const QString channel = where.isEmpty() ? currentChannel(l) : where;
    if (nickName.isEmpty() || channel.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sendLine(l, QStringLiteral("INVITE %1 %2").arg(nickName, channel));
}

InputOutcome kick(const Line& l, const QString& argument)
{
    const auto [nickName, reason] = firstWord(argument);
    const QString channel = currentChannel(l);
    if (nickName.isEmpty() || channel.isEmpty()) {
        return InputOutcome::Beep;
    }
    const QString line = QStringLiteral("KICK %1 %2").arg(channel, nickName);
    return sendLine(l, reason.isEmpty() ? line : line + QStringLiteral(" :") + reason);
}

InputOutcome ban(const Line& l, const QString& a)
{
    return channelMode(l, "+b", a);
}
InputOutcome unban(const Line& l, const QString& a)
{
    return channelMode(l, "-b", a);
}
InputOutcome op(const Line& l, const QString& a)
{
    return channelMode(l, "+o", a);
}
InputOutcome deop(const Line& l, const QString& a)
{
    return channelMode(l, "-o", a);
}
InputOutcome voice(const Line& l, const QString& a)
{
    return channelMode(l, "+v", a);
}
InputOutcome devoice(const Line& l, const QString& a)
{
    return channelMode(l, "-v", a);
}

InputOutcome clear(const Line& l, const QString&)
{
    l.tabs().clearCurrentTab();
    l.context.printer().print(LineKind::TabNotice, l.current,
                              {.text = catalogue::text(Msg::TabCleared)});
    return InputOutcome::Clear;
}

InputOutcome close(const Line& l, const QString&)
{
    if (isSystemTab(l.current)) {
        return InputOutcome::Beep;
    }
    // A joined channel closes with the server's echo of the PART, anything else at once.
    if (isChannelName(l.current, l.session().channelTypes()) && !l.tabs().isTabLeft(l.current) &&
        l.session().isConnected()) {
        return sendLine(l, QStringLiteral("PART ") + l.current);
    }
    l.tabs().closeTab(l.current);
    l.tabs().selectTab(0);
    return InputOutcome::Clear;
}

} // namespace tavlo::commands
