// The commands of conversations: messages, notices, CTCP requests, the own nick and state.

#include "catalogue/catalogue.h"
#include "input/command_functions.h"
#include "irc/channel_name.h"
#include "irc/ctcp.h"
#include "irc/irc_session.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

#include <QDateTime>

namespace tavlo::commands {

namespace {

/// Sends a CTCP request; "/ctcp bob version" asks for "VERSION".
InputOutcome ctcpRequest(const Line& l, const QString& target, const QString& request)
{
    return sentOrRefused(l, sendPrivmsg(l.session(), l.bytes(target),
                                        l.bytes(QChar(u'\x01') + request + QChar(u'\x01'))));
}

} // namespace

InputOutcome me(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return usage(l, QStringLiteral("me"));
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Keep;
    }
    const QString& ownNick = l.settings().Nick;
    const QString framed = ctcp::frameAction(argument);
    const std::vector<QString> pieces =
        l.sendPieces(MessageCommand::Privmsg, messageTarget(l.current), framed);
    if (pieces.empty()) {
        return notSent(l);
    }
    for (const QString& piece : pieces) {
        // Every piece carries the framing; the echo shows what lies inside it.
        l.context.printer().print(
            LineKind::Action, l.current,
            {.nick = ownNick, .text = QStringLiteral("* ") + ctcp::actionBody(piece)});
    }
    return InputOutcome::Clear;
}

InputOutcome msg(const Line& l, const QString& argument)
{
    QString target;
    QString text;
    if (!splitTargetAndText(argument, target, text)) {
        return InputOutcome::Beep;
    }
    const std::vector<QString> pieces = l.sendPieces(MessageCommand::Privmsg, target, text);
    if (pieces.empty()) {
        return notSent(l);
    }
    // Shown as said in the partner's open query tab, else as a note in the current tab.
    const int queryTab = l.tabs().findTab(queryTabName(target));
    for (const QString& piece : pieces) {
        if (queryTab > 0) {
            l.context.printer().print(LineKind::Message, l.tabs().tabNameAt(queryTab),
                                      {.nick = l.settings().Nick, .text = piece});
        } else {
            l.context.printer().print(
                LineKind::Event, l.current,
                {.text = catalogue::format(Msg::SentToNick, {target, piece})});
        }
    }
    return InputOutcome::Clear;
}

InputOutcome notice(const Line& l, const QString& argument)
{
    QString target;
    QString text;
    if (!splitTargetAndText(argument, target, text)) {
        return InputOutcome::Beep;
    }
    const std::vector<QString> pieces = l.sendPieces(MessageCommand::Notice, target, text);
    if (pieces.empty()) {
        return notSent(l);
    }
    for (const QString& piece : pieces) {
        l.context.printer().print(LineKind::OwnNotice, l.current, {.nick = target, .text = piece});
    }
    return InputOutcome::Clear;
}

InputOutcome nick(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    const QByteArray newNick = l.bytes(argument);
    sendNick(l.session(), newNick);
    // Once registered, the server's confirmation changes both.
    if (!l.context.connection().registered.load()) {
        l.settings().Nick = argument;
        l.session().setOwnNick(newNick);
    }
    return InputOutcome::Clear;
}

InputOutcome query(const Line& l, const QString& argument)
{
    const auto [who, text] = firstWord(argument);
    if (who.isEmpty() || isChannelName(who, l.session().channelTypes())) {
        return InputOutcome::Beep;
    }
    if (refusedForFullList(l, who)) {
        return InputOutcome::Keep;
    }
    const QString tab = queryTabName(who);
    l.tabs().openTab(tab);
    l.tabs().selectTabByName(tab);
    l.context.printer().print(LineKind::Event, tab,
                              {.text = catalogue::format(Msg::NowTalkingWith, {who})});
    return text.isEmpty() ? InputOutcome::Clear : sayTo(l, tab, text);
}

InputOutcome version(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    const InputOutcome outcome = ctcpRequest(l, argument, QStringLiteral("VERSION"));
    if (outcome == InputOutcome::Clear) {
        // Shown in the current tab, logged to the partner's log.
        l.context.printer().print(LineKind::Event, l.current,
                                  {.text = catalogue::format(Msg::RequestingVersion, {argument})},
                                  argument);
    }
    return outcome;
}

InputOutcome ctcpCommand(const Line& l, const QString& argument)
{
    const auto [target, what] = firstWord(argument);
    if (target.isEmpty() || what.isEmpty()) {
        return InputOutcome::Beep;
    }
    const auto [word, rest] = firstWord(what);
    return ctcpRequest(l, target, rest.isEmpty() ? word.toUpper() : word.toUpper() + u' ' + rest);
}

InputOutcome ping(const Line& l, const QString& argument)
{
    if (argument.isEmpty() || argument.contains(u' ')) {
        return InputOutcome::Beep;
    }
    // The reply brings the time back, so the round trip needs no state here.
    return ctcpRequest(l, argument,
                       QStringLiteral("PING %1").arg(QDateTime::currentMSecsSinceEpoch()));
}

InputOutcome away(const Line& l, const QString& argument)
{
    // Without a text: back again.
    return sentOrRefused(l, sendAway(l.session(), l.bytes(argument)));
}

InputOutcome back(const Line& l, const QString&)
{
    return away(l, QString());
}

InputOutcome whois(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sentOrRefused(l, sendWhois(l.session(), l.bytes(argument)));
}

InputOutcome quit(const Line& l, const QString& argument)
{
    l.context.control().quitProgram(argument);
    return InputOutcome::Clear;
}

InputOutcome quote(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sendLine(l, argument);
}

} // namespace tavlo::commands
