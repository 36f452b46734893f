#include "input/command_interpreter.h"

#include "catalogue/catalogue.h"
#include "irc/channel_name.h"
#include "irc/ctcp.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "logging/chat_log.h"
#include "platform/codepage.h"
#include "presentation/colour_codes.h"
#include "presentation/line_formats.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <QByteArray>

#include <span>
#include <vector>

namespace tavlo {

namespace {

enum class Command {
    Away,
    JoinShort,
    Join,
    Mode,
    Me,
    Msg,
    Notice,
    Nick,
    Part,
    Query,
    TopicSet,
    TopicRequest,
    Version,
    Whois,
};

/// One command: the letter at position 1 (either case), the text that must follow it
/// exactly, and where the argument starts.
struct CommandRow {
    char16_t family;
    const char16_t* text;
    Command command;
    qsizetype argumentAt;
};

// Tried in this order; the first text that matches wins, so "er " comes before "ersion "
// and the topic with an argument before the bare request.
constexpr CommandRow CommandRows[] = {
    {u'a', u"way", Command::Away, 6},       {u'j', u" ", Command::JoinShort, 3},
    {u'j', u"oin ", Command::Join, 6},      {u'm', u"ode ", Command::Mode, 6},
    {u'm', u"e ", Command::Me, 4},          {u'm', u"sg ", Command::Msg, 5},
    {u'n', u"otice ", Command::Notice, 8},  {u'n', u"ick ", Command::Nick, 6},
    {u'p', u"art ", Command::Part, 6},      {u'q', u"uery ", Command::Query, 7},
    {u't', u"opic ", Command::TopicSet, 7}, {u't', u"opic", Command::TopicRequest, 0},
    {u'v', u"er ", Command::Version, 5},    {u'v', u"ersion ", Command::Version, 9},
    {u'w', u"hois ", Command::Whois, 7},
};

constexpr bool isCommandCharacter(QChar c)
{
    return c == u'/' || c == u',' || c == u'.';
}

bool isFamily(char16_t letter)
{
    for (const CommandRow& row : CommandRows) {
        if (row.family == letter) {
            return true;
        }
    }
    return false;
}

/// The matching row of a command line, or null when its family has no such command.
const CommandRow* matchCommand(const QString& line, char16_t family)
{
    const QStringView afterFamily = QStringView(line).mid(2);
    for (const CommandRow& row : CommandRows) {
        if (row.family == family && afterFamily.startsWith(QStringView(row.text))) {
            return &row;
        }
    }
    return nullptr;
}

bool isSystemTab(const QString& name)
{
    return name == QStringView(SystemTabName);
}

/// Everything an interpreted line needs, read once.
struct Line {
    PresentationContext& context;
    QString current; ///< the current tab's name
    LineSource source;

    Settings& settings() const { return context.settings(); }
    IrcSession& session() const { return context.session(); }
    TabList& tabs() const { return context.tabs(); }
    const LocalClock& clock() const { return context.chatLog().clock(); }
    QByteArray bytes(const QString& text) const
    {
        return codepage::fromWide(text, session().codePage());
    }
    /// Sends `text` to `target` in as many lines as the server can relay, and returns the
    /// pieces as they went out, so each can be shown and logged as a line of its own.
    std::vector<QString> sendPieces(MessageCommand command, const QString& target,
                                    const QString& text) const
    {
        const QByteArray to = bytes(target);
        std::vector<QString> shown;
        for (const QByteArray& piece : messagePieces(session(), command, to, bytes(text))) {
            if (command == MessageCommand::Notice) {
                sendNotice(session(), to, piece);
            } else {
                sendPrivmsg(session(), to, piece);
            }
            shown.push_back(codepage::toWide(piece, session().codePage()));
        }
        return shown;
    }
};

/// "target message" split at the first blank; false when nothing follows the blank.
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

/// A tab for `name` could not be opened because the list is full; says so in "System".
bool refusedForFullList(const Line& l, const QString& name)
{
    // A tab that exists already needs no slot: rejoining a channel after a kick, or
    // switching to a query, works with every slot taken.
    if (l.tabs().count() < MaxTabs || l.tabs().findTab(name) >= 0) {
        return false;
    }
    addSystemLine(l.context, statusLine(catalogue::format(Msg::TooManyChannels, {name})));
    return true;
}

QString withChannelMark(const Line& l, const QString& name)
{
    return isChannelName(name, l.session().channelTypes()) ? name : QStringLiteral("#") + name;
}

InputOutcome plainText(const Line& l, const QString& text)
{
    if (l.source == LineSource::AfterConnect) {
        return InputOutcome::Keep; // an after-connect line is no message to whoever is current
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Beep;
    }
    const QString& ownNick = l.settings().Nick;
    for (const QString& piece : l.sendPieces(MessageCommand::Privmsg, l.current, text)) {
        logLine(l.context, l.current, logMessageLine(ownNick, piece, l.clock()));
        l.tabs().addLineToTab(l.current, messageLine(ownNick, convertIrcCodes(escapeMarkup(piece)),
                                                     ownNick, l.clock()));
    }
    return InputOutcome::Clear;
}

InputOutcome join(const Line& l, const QString& argument, bool shortForm)
{
    if (argument.isEmpty()) {
        return shortForm ? InputOutcome::Clear : InputOutcome::Beep;
    }
    const QString channel = withChannelMark(l, argument);
    if (refusedForFullList(l, channel)) {
        return InputOutcome::Keep;
    }
    sendJoin(l.session(), l.bytes(channel)); // the tab opens with the server's echo
    return InputOutcome::Clear;
}

InputOutcome me(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Keep;
    }
    const QString& ownNick = l.settings().Nick;
    const QString framed = ctcp::frameAction(argument);
    for (const QString& piece : l.sendPieces(MessageCommand::Privmsg, l.current, framed)) {
        // Every piece carries the framing; the echo shows what lies inside it.
        const QString shown = QStringLiteral("* ") + ctcp::actionBody(piece);
        l.tabs().addLineToTab(l.current,
                              actionLine(ownNick, convertIrcCodes(escapeMarkup(shown)), l.clock()));
        logLine(l.context, l.current, logMessageLine(ownNick, shown, l.clock()));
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
    l.sendPieces(MessageCommand::Privmsg, target, text);
    return InputOutcome::Clear;
}

InputOutcome notice(const Line& l, const QString& argument)
{
    QString target;
    QString text;
    if (!splitTargetAndText(argument, target, text)) {
        return InputOutcome::Beep;
    }
    for (const QString& piece : l.sendPieces(MessageCommand::Notice, target, text)) {
        l.tabs().addLineToTab(l.current, noticeLine(target, piece, true, l.clock()));
        logLine(l.context, l.current, logNoticeLine(target, piece, true, l.clock()));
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

InputOutcome part(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    // A query closes here, without the server; "System" is never closed.
    if (!isChannelName(argument, l.session().channelTypes()) && l.tabs().findTab(argument) > 0) {
        l.tabs().closeTab(argument);
        l.tabs().selectTabByName(QString::fromUtf16(SystemTabName));
        return InputOutcome::Clear;
    }
    sendPart(l.session(), l.bytes(withChannelMark(l, argument))); // closed by the echo
    return InputOutcome::Clear;
}

InputOutcome query(const Line& l, const QString& argument)
{
    if (argument.isEmpty() || isChannelName(argument, l.session().channelTypes())) {
        return InputOutcome::Beep;
    }
    if (refusedForFullList(l, argument)) {
        return InputOutcome::Keep;
    }
    l.tabs().openTab(argument);
    l.tabs().selectTabByName(argument);
    const QString text = catalogue::format(Msg::NowTalkingWith, {argument});
    l.tabs().addLineToTab(argument, eventLine(text));
    logLine(l.context, argument, logPlainLine(text));
    return InputOutcome::Clear;
}

InputOutcome topic(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    if (!isSystemTab(l.current)) {
        sendTopic(l.session(), l.bytes(l.current), l.bytes(argument));
    }
    return InputOutcome::Clear;
}

InputOutcome version(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    const QString text = catalogue::format(Msg::RequestingVersion, {argument});
    l.tabs().addLineToTab(l.current, eventLine(text));
    sendPrivmsg(l.session(), l.bytes(argument), QByteArrayView("\x01VERSION\x01"));
    logLine(l.context, argument, logPlainLine(text)); // the partner's log, not the tab's
    return InputOutcome::Clear;
}

InputOutcome runCommand(const Line& l, const CommandRow& row, const QString& text)
{
    const QString argument = row.argumentAt > 0 ? text.mid(row.argumentAt) : QString();
    switch (row.command) {
    case Command::Away:
        sendAway(l.session(), l.bytes(argument));
        return InputOutcome::Clear;
    case Command::JoinShort:
        return join(l, argument, true);
    case Command::Join:
        return join(l, argument, false);
    case Command::Mode:
        if (argument.isEmpty()) {
            return InputOutcome::Beep;
        }
        sendUserMode(l.session(), l.bytes(argument));
        return InputOutcome::Clear;
    case Command::Me:
        return me(l, argument);
    case Command::Msg:
        return msg(l, argument);
    case Command::Notice:
        return notice(l, argument);
    case Command::Nick:
        return nick(l, argument);
    case Command::Part:
        return part(l, argument);
    case Command::Query:
        return query(l, argument);
    case Command::TopicSet:
        return topic(l, argument);
    case Command::TopicRequest:
        requestCurrentTopic(l.context);
        return InputOutcome::Clear;
    case Command::Version:
        return version(l, argument);
    case Command::Whois:
        if (argument.isEmpty()) {
            return InputOutcome::Beep;
        }
        sendWhois(l.session(), l.bytes(argument));
        return InputOutcome::Clear;
    }
    return InputOutcome::Clear;
}

InputOutcome command(const Line& l, const QString& text)
{
    const char16_t letter = text.size() > 1 ? text.at(1).toLower().unicode() : u'\0';
    if (!isFamily(letter)) {
        sendRaw(l.session(), l.bytes(text.mid(1))); // "/list" sends "list"
        return InputOutcome::Clear;
    }
    if (const CommandRow* row = matchCommand(text, letter)) {
        return runCommand(l, *row, text);
    }
    return InputOutcome::Clear; // a known family without such a command: dropped
}

} // namespace

InputOutcome interpretLine(PresentationContext& context, const QString& line, LineSource source)
{
    const QString text = line.left(MaxInterpretedLength);
    if (text.isEmpty()) {
        return InputOutcome::Keep;
    }
    const Line l{context, context.tabs().currentTabName(), source};
    if (l.current.isEmpty()) {
        return InputOutcome::Keep;
    }
    if (isCommandCharacter(text.at(0))) {
        return command(l, text);
    }
    return plainText(l, text);
}

void requestCurrentTopic(PresentationContext& context)
{
    const QString channel = context.tabs().currentTabName();
    if (isSystemTab(channel) || channel.size() <= 1 ||
        !isChannelName(channel, context.session().channelTypes())) {
        return;
    }
    requestTopic(context.session(), codepage::fromWide(channel, context.session().codePage()));
    const QString text = catalogue::text(Msg::RequestingTopic);
    context.tabs().addLineToTab(channel, eventLine(text));
    logLine(context, channel, logPlainLine(text));
}

} // namespace tavlo
