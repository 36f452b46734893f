#include "input/command_interpreter.h"

#include "catalogue/catalogue.h"
#include "irc/channel_name.h"
#include "irc/ctcp.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

#include <QByteArray>

#include <span>
#include <vector>

namespace tavlo {

namespace {

constexpr bool isCommandCharacter(QChar c)
{
    return c == u'/' || c == u',' || c == u'.';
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
    l.context.printer().printSystem(LineKind::Status,
                                    {.text = catalogue::format(Msg::TooManyChannels, {name})});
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
    // The own message takes the incoming message's line, with the own nick as sender.
    const QString& ownNick = l.settings().Nick;
    for (const QString& piece :
         l.sendPieces(MessageCommand::Privmsg, messageTarget(l.current), text)) {
        l.context.printer().print(LineKind::Message, l.current, {.nick = ownNick, .text = piece});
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
    for (const QString& piece :
         l.sendPieces(MessageCommand::Privmsg, messageTarget(l.current), framed)) {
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
    const QString tab = queryTabName(argument);
    l.tabs().openTab(tab);
    l.tabs().selectTabByName(tab);
    l.context.printer().print(LineKind::Event, tab,
                              {.text = catalogue::format(Msg::NowTalkingWith, {argument})});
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
    // Shown in the current tab, logged to the partner's log.
    l.context.printer().print(LineKind::Event, l.current,
                              {.text = catalogue::format(Msg::RequestingVersion, {argument})},
                              argument);
    sendPrivmsg(l.session(), l.bytes(argument), QByteArrayView("\x01VERSION\x01"));
    return InputOutcome::Clear;
}

InputOutcome away(const Line& l, const QString& argument)
{
    sendAway(l.session(), l.bytes(argument)); // without a text: back again
    return InputOutcome::Clear;
}

InputOutcome joinShort(const Line& l, const QString& argument)
{
    return join(l, argument, true);
}

InputOutcome joinLong(const Line& l, const QString& argument)
{
    return join(l, argument, false);
}

InputOutcome mode(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    sendUserMode(l.session(), l.bytes(argument));
    return InputOutcome::Clear;
}

InputOutcome topicRequest(const Line& l, const QString&)
{
    requestCurrentTopic(l.context);
    return InputOutcome::Clear;
}

InputOutcome whois(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        return InputOutcome::Beep;
    }
    sendWhois(l.session(), l.bytes(argument));
    return InputOutcome::Clear;
}

/// One slash command: the letter at position 1 (either case), the text that must follow it
/// exactly, where the argument starts (0: it takes none), and what it does.
struct CommandRow {
    char16_t family;
    const char16_t* text;
    qsizetype argumentAt;
    InputOutcome (*run)(const Line& l, const QString& argument);
};

// Tried in this order; the first text that matches wins, so "er " comes before "ersion "
// and the topic with an argument before the bare request. A new command is one row here.
constexpr CommandRow CommandRows[] = {
    {u'a', u"way", 6, &away},      {u'j', u" ", 3, &joinShort},
    {u'j', u"oin ", 6, &joinLong}, {u'm', u"ode ", 6, &mode},
    {u'm', u"e ", 4, &me},         {u'm', u"sg ", 5, &msg},
    {u'n', u"otice ", 8, &notice}, {u'n', u"ick ", 6, &nick},
    {u'p', u"art ", 6, &part},     {u'q', u"uery ", 7, &query},
    {u't', u"opic ", 7, &topic},   {u't', u"opic", 0, &topicRequest},
    {u'v', u"er ", 5, &version},   {u'v', u"ersion ", 9, &version},
    {u'w', u"hois ", 7, &whois},
};

constexpr qsizetype textLength(const char16_t* text)
{
    qsizetype n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

constexpr bool argumentsFollowTheirCommands()
{
    for (const CommandRow& row : CommandRows) {
        // The family letter sits after the command character, the text after the letter.
        if (row.argumentAt != 0 && row.argumentAt < 2 + textLength(row.text)) {
            return false;
        }
        if (row.family < u'a' || row.family > u'z' || row.run == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(argumentsFollowTheirCommands(),
              "an argument starts after its command text, the family is a lower-case letter, and "
              "every row has its action");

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

InputOutcome runCommand(const Line& l, const CommandRow& row, const QString& text)
{
    return row.run(l, row.argumentAt > 0 ? text.mid(row.argumentAt) : QString());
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
    context.printer().print(LineKind::Event, channel,
                            {.text = catalogue::text(Msg::RequestingTopic)});
}

QStringList commandNames()
{
    QStringList names;
    for (const CommandRow& row : CommandRows) {
        const QString name = (QString(QChar(row.family)) + QString::fromUtf16(row.text)).trimmed();
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

} // namespace tavlo
