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

/// Sends a CTCP request; "/ctcp bob version" asks for "VERSION". `sent` runs once it went.
InputOutcome ctcpRequest(const Line& l, const QString& target, const QString& request,
                         SendQueue::Sent sent = {})
{
    const QByteArray to = l.name(target);
    const QByteArray text = l.bytes(QChar(u'\x01') + request + QChar(u'\x01'));
    return sentOrRefused(
        l, paced(
               l, [to, text](IrcSession& s) { return sendPrivmsg(s, to, text); }, std::move(sent)));
}

/// One line of `l` that says something: sends `bytes` with `send`.
InputOutcome sendOne(const Line& l, int (*send)(IrcSession&, QByteArrayView),
                     const QByteArray& bytes)
{
    return sentOrRefused(l, paced(l, [send, bytes](IrcSession& s) { return send(s, bytes); }));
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
    PresentationContext& context = l.context;
    const QString ownNick = l.settings().Nick;
    const QString tab = l.current;
    const QString framed = ctcp::frameAction(argument);
    // Every piece carries the framing; the line shows what lies inside it.
    const bool sent = l.sendPieces(
        MessageCommand::Privmsg, messageTarget(l.current), framed, tab,
        [&context, tab, ownNick](const QString& piece) {
            context.printer().print(
                LineKind::Action, tab,
                {.nick = ownNick, .text = QStringLiteral("* ") + ctcp::actionBody(piece)});
        });
    return sent ? InputOutcome::Clear : notSent(l);
}

InputOutcome msg(const Line& l, const QString& argument)
{
    QString target;
    QString text;
    if (!splitTargetAndText(argument, target, text)) {
        return InputOutcome::Beep;
    }
    // Shown as said in the partner's open query tab, else as a note in the current tab. An
    // echo without a label would open a query tab: the note waits for it by its text.
    PresentationContext& context = l.context;
    const int queryTab = l.tabs().findTab(queryTabName(target));
    const QString tab = queryTab > 0 ? l.tabs().tabNameAt(queryTab) : l.current;
    const QString ownNick = l.settings().Nick;
    const bool toQuery = queryTab > 0;
    const bool sent = l.sendPieces(
        MessageCommand::Privmsg, target, text, tab,
        [&context, tab, ownNick, toQuery, target](const QString& piece) {
            if (toQuery) {
                context.printer().print(LineKind::Message, tab, {.nick = ownNick, .text = piece});
            } else {
                context.printer().print(
                    LineKind::Event, tab,
                    {.text = catalogue::format(Msg::SentToNick, {target, piece})});
            }
        },
        !toQuery);
    return sent ? InputOutcome::Clear : notSent(l);
}

InputOutcome notice(const Line& l, const QString& argument)
{
    QString target;
    QString text;
    if (!splitTargetAndText(argument, target, text)) {
        return InputOutcome::Beep;
    }
    PresentationContext& context = l.context;
    const QString tab = l.current;
    const bool sent = l.sendPieces(
        MessageCommand::Notice, target, text, tab, [&context, tab, target](const QString& piece) {
            context.printer().print(LineKind::OwnNotice, tab, {.nick = target, .text = piece});
        });
    return sent ? InputOutcome::Clear : notSent(l);
}

InputOutcome nick(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    const QByteArray newNick = l.bytes(argument);
    sendOne(l, &sendNick, newNick);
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
    // Shown in the current tab once it went, logged to the partner's log.
    PresentationContext& context = l.context;
    const QString tab = l.current;
    return ctcpRequest(l, argument, QStringLiteral("VERSION"), [&context, tab, argument] {
        context.printer().print(LineKind::Event, tab,
                                {.text = catalogue::format(Msg::RequestingVersion, {argument})},
                                argument);
    });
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
    return sendOne(l, &sendAway, l.bytes(argument));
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
    return sendOne(l, &sendWhois, l.bytes(argument));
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
