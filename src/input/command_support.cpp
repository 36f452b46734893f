/*
 * Carries out the steps that slash commands share, from typed argument to queued line to the text
 * shown in a tab. A command splits its argument here and passes the rest to sendPieces or
 * sendLine, which turn it into bytes of the session's code page and go through paced into the send
 * queue, on behalf of the current tab. A negative result means the line was not accepted, and
 * notSent answers that with a message and an outcome that keeps the typed text. Because a queued
 * line can go out later, the closures hold their own data and refer to the context, never to the
 * Line.
 */
#include "input/command_support.h"

#include "catalogue/catalogue.h"
#include "irc/channel_name.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/own_lines.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

namespace tavlo::commands {

bool isSystemTab(const QString& name)
{
    return name == QStringView(SystemTabName);
}

Settings& Line::settings() const
{
    return context.settings();
}

IrcSession& Line::session() const
{
    return context.session();
}

TabList& Line::tabs() const
{
    return context.tabs();
}

QByteArray Line::bytes(const QString& text) const
{
    return codepage::fromWide(text, session().codePage());
}

QByteArray Line::name(const QString& text) const
{
    return session().nameBytes(text);
}

// The target becomes bytes through name(), the text through bytes() before it is cut into pieces.
// Each shown text is converted back from its piece, so the tab shows what that line carries. The
// result is true once one piece was accepted, even if a later one ends the loop.
bool Line::sendPieces(MessageCommand command, const QString& target, const QString& text,
                      const QString& tab, const std::function<void(const QString& piece)>& shown,
                      bool awaitedWithoutLabel) const
{
    const QByteArray to = name(target);
    bool any = false;
    // The closure below can run after this Line is gone. Capturing this local reference binds it
    // to the context itself, while naming the member there would capture `this`.
    PresentationContext& ctx = context;
    for (const QByteArray& piece : messagePieces(session(), command, to, bytes(text))) {
        // Whether it shows now or at its echo, and its label, are settled as it goes out.
        OwnLineOut out{.command = command,
                       .target = to,
                       .piece = piece,
                       .line = {.tab = tab,
                                .target = target,
                                .text = codepage::toWide(piece, session().codePage()),
                                .show = shown},
                       .awaitedWithoutLabel = awaitedWithoutLabel};
        const int result = paced(*this, [&ctx, out = std::move(out)](IrcSession& s) {
            return sendOwnLine(ctx, s, out);
        });
        if (result < 0) {
            break; // not connected, or the send failed: nothing more goes out
        }
        any = true;
    }
    return any;
}

int paced(const Line& l, SendQueue::Send line, SendQueue::Sent sent)
{
    return sendPaced(l.context, l.current, std::move(line), std::move(sent));
}

// "bob hi there" gives "bob" and "hi there". "bob" and "bob " both give false and leave the two
// outputs untouched.
bool splitTargetAndText(const QString& argument, QString& target, QString& text)
{
    const qsizetype blank = argument.indexOf(u' ');
    if (blank < 0 || blank + 1 >= argument.size()) {
        return false;
    }
    target = argument.left(blank);
    text = argument.mid(blank + 1);
    return true;
}

bool refusedForFullList(const Line& l, const QString& name)
{
    // A tab that exists already needs no slot: rejoining a channel after a kick, or
    // switching to a query, works with every slot taken.
    if (l.tabs().count() < MaxTabs || l.tabs().findTab(name) >= 0) {
        return false;
    }
    l.context.printer().printSystem(LineKind::Status,
                                    {.text = catalogue::format(Msg::TooManyChannels, {name})});
    return true;
}

QString withChannelMark(const Line& l, const QString& name)
{
    return isChannelName(name, l.session().channelTypes()) ? name : QStringLiteral("#") + name;
}

InputOutcome notSent(const Line& l)
{
    l.context.printer().print(LineKind::Status, l.current,
                              {.text = catalogue::text(Msg::NotConnectedNothingSent)});
    return InputOutcome::Keep;
}

InputOutcome sentOrRefused(const Line& l, int result)
{
    return result < 0 ? notSent(l) : InputOutcome::Clear;
}

InputOutcome sendLine(const Line& l, const QString& line)
{
    const QByteArray bytes = l.bytes(line);
    return sentOrRefused(l, paced(l, [bytes](IrcSession& s) { return sendRaw(s, bytes); }));
}

QString currentChannel(const Line& l)
{
    return !isSystemTab(l.current) && isChannelName(l.current, l.session().channelTypes())
               ? l.current
               : QString();
}

// Takes away a single blank: "#qt  bye" gives "#qt" and " bye". An argument that starts with a
// blank has an empty first word, so callers trim first where that matters.
std::pair<QString, QString> firstWord(const QString& argument)
{
    const qsizetype blank = argument.indexOf(u' ');
    if (blank < 0) {
        return {argument, QString()};
    }
    return {argument.left(blank), argument.mid(blank + 1)};
}

InputOutcome sayTo(const Line& l, const QString& tab, const QString& text)
{
    PresentationContext& context = l.context;
    // Copied now, because the piece may be printed only at its echo.
    const QString ownNick = l.settings().Nick;
    // The own message takes the incoming message's line, with the own nick as sender; with
    // echo-message it is shown when the server echoes it, as it took it.
    const bool sent = l.sendPieces(MessageCommand::Privmsg, messageTarget(tab), text, tab,
                                   [&context, tab, ownNick](const QString& piece) {
                                       context.printer().print(LineKind::Message, tab,
                                                               {.nick = ownNick, .text = piece});
                                   });
    return sent ? InputOutcome::Clear : notSent(l);
}

} // namespace tavlo::commands
