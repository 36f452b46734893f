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
#include <QDateTime>
#include <QStringList>

#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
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
    /// pieces as they went out, so each can be shown and logged as a line of its own. Empty
    /// when nothing went out.
    std::vector<QString> sendPieces(MessageCommand command, const QString& target,
                                    const QString& text) const
    {
        const QByteArray to = bytes(target);
        std::vector<QString> shown;
        for (const QByteArray& piece : messagePieces(session(), command, to, bytes(text))) {
            const int result = command == MessageCommand::Notice
                                   ? sendNotice(session(), to, piece)
                                   : sendPrivmsg(session(), to, piece);
            if (result < 0) {
                break; // not connected, or the send failed: nothing more goes out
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

/// True when the outgoing code page cannot hold a character of `text`; then says which in
/// the current tab, in red, instead of letting the converter send "?" for it.
bool refusedForCodePage(const Line& l, const QString& text)
{
    const std::optional<codepage::Unencodable> bad =
        codepage::findUnencodable(text, l.session().codePage());
    if (!bad) {
        return false;
    }
    const char32_t c = bad->character;
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const QString shown =
        surrogate ? QString(QChar::ReplacementCharacter) : QString::fromUcs4(&c, 1);
    const QString number =
        QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
    l.context.printer().print(LineKind::TabNotice, l.current,
                              {.text = catalogue::format(Msg::CannotEncode, {shown, number})});
    return true;
}

QString withChannelMark(const Line& l, const QString& name)
{
    return isChannelName(name, l.session().channelTypes()) ? name : QStringLiteral("#") + name;
}

/// The line refused: said in the tab in red, the text stays in the box to be sent later.
InputOutcome notSent(const Line& l)
{
    l.context.printer().print(LineKind::Status, l.current,
                              {.text = catalogue::text(Msg::NotConnectedNothingSent)});
    return InputOutcome::Keep;
}

/// The outcome of a command that sent one line: a line that did not go out is refused.
InputOutcome sentOrRefused(const Line& l, int result)
{
    return result < 0 ? notSent(l) : InputOutcome::Clear;
}

InputOutcome sendLine(const Line& l, const QString& line)
{
    return sentOrRefused(l, sendRaw(l.session(), l.bytes(line)));
}

/// The current tab when it is a channel, else empty.
QString currentChannel(const Line& l)
{
    return !isSystemTab(l.current) && isChannelName(l.current, l.session().channelTypes())
               ? l.current
               : QString();
}

/// The first word of `argument` and the rest after its blank (empty when none).
std::pair<QString, QString> firstWord(const QString& argument)
{
    const qsizetype blank = argument.indexOf(u' ');
    if (blank < 0) {
        return {argument, QString()};
    }
    return {argument.left(blank), argument.mid(blank + 1)};
}

/// With echo-message the server sends each own message back as it took it: the line is
/// shown then, with the server's time, and a line it refused or never got is not shown.
bool echoesOwnLines(const Line& l)
{
    return l.context.connection().capInUse(u"echo-message");
}

InputOutcome sayTo(const Line& l, const QString& tab, const QString& text)
{
    const QString& ownNick = l.settings().Nick;
    const std::vector<QString> pieces =
        l.sendPieces(MessageCommand::Privmsg, messageTarget(tab), text);
    if (pieces.empty()) {
        return notSent(l);
    }
    if (echoesOwnLines(l)) {
        return InputOutcome::Clear; // shown when the server echoes it, as it took it
    }
    // The own message takes the incoming message's line, with the own nick as sender.
    for (const QString& piece : pieces) {
        l.context.printer().print(LineKind::Message, tab, {.nick = ownNick, .text = piece});
    }
    return InputOutcome::Clear;
}

InputOutcome plainText(const Line& l, const QString& text)
{
    if (l.source == LineSource::AfterConnect) {
        return InputOutcome::Keep; // an after-connect line is no message to whoever is current
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Beep;
    }
    return sayTo(l, l.current, text);
}

InputOutcome usage(const Line& l, const QString& name);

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
    return sentOrRefused(l, sendJoin(l.session(), l.bytes(channel)));
}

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
    if (echoesOwnLines(l)) {
        return InputOutcome::Clear;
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
    if (queryTab > 0 && echoesOwnLines(l)) {
        return InputOutcome::Clear; // the echo shows it there
    }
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
    if (echoesOwnLines(l)) {
        return InputOutcome::Clear;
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
    const InputOutcome parted = sendLine(l, QStringLiteral("PART ") + channel);
    return parted == InputOutcome::Clear ? sendLine(l, QStringLiteral("JOIN ") + channel) : parted;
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

InputOutcome topic(const Line& l, const QString& argument)
{
    if (argument.isEmpty()) {
        requestCurrentTopic(l.context);
        return InputOutcome::Clear;
    }
    if (isSystemTab(l.current)) {
        return InputOutcome::Clear;
    }
    return sentOrRefused(l, sendTopic(l.session(), l.bytes(l.current), l.bytes(argument)));
}

/// Sends a CTCP request; "/ctcp bob version" asks for "VERSION".
InputOutcome ctcpRequest(const Line& l, const QString& target, const QString& request)
{
    return sentOrRefused(l, sendPrivmsg(l.session(), l.bytes(target),
                                        l.bytes(QChar(u'\x01') + request + QChar(u'\x01'))));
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
    const QString first = firstWord(argument).first;
    // A channel or someone else's nick in front is the target; else the own modes change.
    if (!first.startsWith(u'+') && !first.startsWith(u'-')) {
        return sendLine(l, QStringLiteral("MODE ") + argument);
    }
    if (!l.session().isConnected()) {
        return notSent(l);
    }
    sendUserMode(l.session(), l.bytes(argument));
    return InputOutcome::Clear;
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

/// "NAMES"/"WHO" of the argument, bare: of the current channel.
InputOutcome askAbout(const Line& l, const QString& command, const QString& argument)
{
    const QString about = argument.isEmpty() ? currentChannel(l) : argument;
    if (about.isEmpty()) {
        return InputOutcome::Beep;
    }
    return sendLine(l, command + u' ' + about);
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

InputOutcome help(const Line& l, const QString& argument);

/// One slash command: its name (matched in any letter case), how it is used, what it does
/// with the text after the name's blank.
struct CommandRow {
    const char16_t* name;
    const char16_t* usage;
    InputOutcome (*run)(const Line& l, const QString& argument);
};

// Sorted by name, so /help lists them in order. A new command is one row here.
constexpr CommandRow CommandRows[] = {
    {u"away", u"/away [text]: marks you away, or back without a text", &away},
    {u"back", u"/back: marks you back", &back},
    {u"ban", u"/ban nick: bans nick from the current channel", &ban},
    {u"clear", u"/clear: empties the current tab", &clear},
    {u"close", u"/close: closes the current tab", &close},
    {u"ctcp", u"/ctcp nick WHAT: sends nick a CTCP request", &ctcpCommand},
    {u"cycle", u"/cycle [#channel]: leaves the channel and joins it again", &cycle},
    {u"deop", u"/deop nick: takes the operator status", &deop},
    {u"devoice", u"/devoice nick: takes the voice", &devoice},
    {u"help", u"/help [command]: lists the commands, or how one is used", &help},
    {u"invite", u"/invite nick [#channel]: invites nick to the channel", &invite},
    {u"j", u"/j channel: joins the channel", &joinShort},
    {u"join", u"/join #channel: joins the channel", &joinLong},
    {u"kick", u"/kick nick [reason]: kicks nick from the current channel", &kick},
    {u"me", u"/me text: says what you do", &me},
    {u"mode", u"/mode [target] modes [arguments]: sets modes", &mode},
    {u"msg", u"/msg nick text: sends nick a private message", &msg},
    {u"names", u"/names [#channel]: lists who is in the channel", &names},
    {u"nick", u"/nick name: changes your nick", &nick},
    {u"notice", u"/notice target text: sends a notice", &notice},
    {u"op", u"/op nick: gives the operator status", &op},
    {u"part", u"/part [#channel] [reason]: leaves the channel (bare: the current one)", &part},
    {u"ping", u"/ping nick: measures the round trip to nick", &ping},
    {u"query", u"/query nick [text]: opens a private conversation", &query},
    {u"quit", u"/quit [message]: says goodbye and ends Tavlo", &quit},
    {u"quote", u"/quote line: sends the line to the server as typed", &quote},
    {u"raw", u"/raw line: sends the line to the server as typed", &quote},
    {u"topic", u"/topic [text]: sets the topic, or asks for it", &topic},
    {u"unban", u"/unban mask: lifts a ban", &unban},
    {u"ver", u"/ver nick: asks which client nick uses", &version},
    {u"version", u"/version nick: asks which client nick uses", &version},
    {u"voice", u"/voice nick: gives the voice", &voice},
    {u"who", u"/who [mask]: lists who matches the mask (bare: the current channel)", &who},
    {u"whois", u"/whois nick: asks who nick is", &whois},
};

constexpr bool commandRowsAreSorted()
{
    for (std::size_t i = 1; i < std::size(CommandRows); ++i) {
        if (!(std::u16string_view(CommandRows[i - 1].name) <
              std::u16string_view(CommandRows[i].name))) {
            return false;
        }
    }
    return true;
}
static_assert(commandRowsAreSorted(), "the command names are sorted and each comes once");

/// The command name of a line after its command character: up to the first blank.
QString commandName(const QString& text)
{
    const qsizetype blank = text.indexOf(u' ');
    return text.mid(1, blank < 0 ? -1 : blank - 1);
}

const CommandRow* findCommand(const QString& name)
{
    for (const CommandRow& row : CommandRows) {
        if (name.compare(QStringView(row.name), Qt::CaseInsensitive) == 0) {
            return &row;
        }
    }
    return nullptr;
}

void showHelpLine(const Line& l, const QString& text)
{
    l.context.printer().print(LineKind::Event, l.current, {.text = text});
}

InputOutcome usage(const Line& l, const QString& name)
{
    if (const CommandRow* row = findCommand(name)) {
        showHelpLine(l, catalogue::format(Msg::HelpUsage, {QString::fromUtf16(row->usage)}));
    }
    return InputOutcome::Keep;
}

InputOutcome help(const Line& l, const QString& argument)
{
    QString name = argument.trimmed();
    if (name.startsWith(u'/')) {
        name.remove(0, 1);
    }
    if (name.isEmpty()) {
        QStringList all;
        for (const CommandRow& row : CommandRows) {
            all.push_back(QStringLiteral("/") + QString::fromUtf16(row.name));
        }
        showHelpLine(l, catalogue::format(Msg::HelpCommandList, {all.join(u' ')}));
        return InputOutcome::Clear;
    }
    if (findCommand(name) == nullptr) {
        showHelpLine(l, catalogue::format(Msg::HelpNoSuchCommand, {name}));
        return InputOutcome::Clear;
    }
    usage(l, name);
    return InputOutcome::Clear;
}

InputOutcome command(const Line& l, const QString& text)
{
    const QString name = commandName(text);
    const CommandRow* row = findCommand(name);
    if (row == nullptr) {
        // Not ours: the server may know it ("/list" sends "list"); its reply says if not.
        return sendLine(l, text.mid(1));
    }
    return row->run(l, text.mid(1 + name.size() + 1));
}

} // namespace

InputOutcome interpretLine(PresentationContext& context, const QString& line, LineSource source)
{
    const QString text = line.left(MaxInterpretedLength);
    if (text.isEmpty()) {
        return InputOutcome::Keep;
    }
    const Line l{context, context.tabs().currentTabName(), source};
    if (l.current.isEmpty() || refusedForCodePage(l, text)) {
        return InputOutcome::Keep;
    }
    if (text.startsWith(u"//")) {
        return plainText(l, text.mid(1)); // "//text" says "/text"
    }
    // "." and "," begin a command only when one of ours follows: ". hello" is chat.
    if (isCommandCharacter(text.at(0)) &&
        (text.at(0) == u'/' || findCommand(commandName(text)) != nullptr)) {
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
        names.append(QString::fromUtf16(row.name));
    }
    return names;
}

} // namespace tavlo
