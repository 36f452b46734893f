#include "irc/server_commands.h"

#include "irc/event_conversion.h"
#include "irc/irc_session.h"
#include "irc/membership_table.h"
#include "irc/server_support.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace tavlo {

namespace {

std::string_view withoutColon(const char* text)
{
    return std::string_view(*text == ':' ? text + 1 : text);
}

/// The word at `text` up to the next space (or the end), and where the text after that
/// space begins (null when there is none).
std::string_view wordAt(const char* text, const char** rest)
{
    const char* space = std::strchr(text, ' ');
    if (!space) {
        *rest = nullptr;
        return std::string_view(text);
    }
    *rest = space + 1;
    return std::string_view(text, static_cast<std::size_t>(space - text));
}

/// A numeric reply: three digits.
bool isNumeric(std::string_view command)
{
    return command.size() == 3 &&
           std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// A numeric reply's parameters after the target nick, with the ":" that starts its trailing
/// parameter taken out (in place); null when only the target is there.
char* numericText(char* params)
{
    char* text = params;
    if (*text != ':') { // a trailing parameter in the target's place is shown as it is
        char* space = std::strchr(text, ' ');
        if (!space) {
            return nullptr;
        }
        text = space + 1;
    }
    if (*text == ':') {
        return text + 1;
    }
    if (char* colon = std::strstr(text, " :")) {
        std::memmove(colon + 1, colon + 2, std::strlen(colon + 2) + 1);
    }
    return text;
}

bool isOwnNick(const IrcSession& session, std::string_view nick)
{
    if (nick.empty()) {
        return false;
    }
    const QByteArray own = session.ownNick();
    return QByteArrayView(own) == QByteArrayView(nick);
}

/// Whether [begin, end) is all ASCII, eight bytes at a time.
bool isAsciiSpan(const char* begin, const char* end)
{
    std::uint64_t high = 0;
    for (; end - begin >= 8; begin += 8) {
        std::uint64_t word;
        std::memcpy(&word, begin, sizeof word);
        high |= word;
    }
    for (; begin < end; ++begin) {
        high |= static_cast<unsigned char>(*begin);
    }
    return (high & 0x8080808080808080ULL) == 0;
}

/// Notes the names of a line as they came (its source nick, a word that starts with a channel
/// type, the new nick of NICK), so that what is sent to them later uses the same bytes.
void noteNames(CommandLine& line)
{
    const IrcMessage& message = line.message;
    const std::span<const std::string_view> params = message.parameters();
    // Source and parameters lie in one piece of the line: most lines are ASCII, one pass.
    const char* begin = message.nick ? message.nick : params.empty() ? nullptr : params[0].data();
    const char* end = params.empty() ? nullptr : params.back().data() + params.back().size();
    if (!begin || (end && isAsciiSpan(begin, end))) {
        return;
    }
    if (message.nick) {
        line.session.noteName(QByteArrayView(message.nick));
    }
    const bool nickChange = message.command == "NICK";
    for (const std::string_view param : params) {
        if (!param.empty() && (nickChange || line.support.isChannelType(param.front())) &&
            param.find(' ') == std::string_view::npos) {
            line.session.noteName(QByteArrayView(param));
        }
    }
}

/// The line as an event of `type`, handed over; returns when it was handled.
void deliverLine(CommandLine& line, IrcEventType type)
{
    IrcEvent event;
    event.type = type;
    fillLineEvent(event, line.message, line.params, line.session.textDecoder());
    line.session.deliver(event);
}

/// The status text of a line no row claimed. A numeric without its target nick and without
/// the ":" of its trailing parameter, since its middle parameters say as much as the
/// trailing one; another command from its first ":" on, or all of it when it has none (a
/// line with an empty command only from a ":").
/// `rules`, when given, go with the event, which is delivered without a text if need be.
void showUnclaimed(CommandLine& line, AfterWork after, bool withoutRow,
                   std::optional<NameRules> rules = {})
{
    if (after == AfterWork::DispatchQuietly) {
        return;
    }
    char* params = line.params;
    const std::string_view command = line.message.command;
    // A numeric no row knows travels with its parameters, read before the text below is cut
    // in place, so the window can word the numbers it knows.
    QStringList replyParams;
    const bool reply = withoutRow && isNumeric(command);
    if (reply) {
        const EventTextDecoder& decode = line.session.textDecoder();
        for (const std::string_view param : line.message.parameters()) {
            replyParams.append(decode(QByteArrayView(param.data(), qsizetype(param.size()))));
        }
    }
    const char* text = nullptr;
    const char* colon = std::strchr(params, ':');
    if (after == AfterWork::DispatchTextOnly) {
        text = colon ? colon + 1 : nullptr;
    } else if (isNumeric(command)) {
        text = numericText(params);
    } else if (colon) {
        text = colon + 1;
    } else if (*params && !command.empty()) {
        text = params;
    }
    if (!text && !rules) {
        return;
    }
    IrcEvent event;
    event.type = IrcEventType::StatusText;
    if (reply) {
        event.command = QString::fromLatin1(command.data(), qsizetype(command.size()));
        event.params = replyParams;
        // An error with a label answers a labeled line: the window finds that line by it.
        const EventTextDecoder decodeTag(TagCodePage);
        QList<EventTag> tags;
        for (const MessageTag& tag : line.message.tags) {
            tags.append({decodeTag(QByteArrayView(tag.key.data(), qsizetype(tag.key.size()))),
                         decodeTag(QByteArrayView(tag.value.data(), qsizetype(tag.value.size())))});
        }
        event.tags = tags;
    }
    if (text) {
        codepage::DecodedField raw = line.session.textDecoder().field(QByteArrayView(text));
        event.rawText = std::move(raw.text);
        event.fellBack = raw.fellBack ? static_cast<std::uint8_t>(EventField::RawText) : 0;
    }
    event.nameRules = std::move(rules);
    line.session.deliver(event);
}

// ---- the commands' own work ----

AfterWork workTarget(CommandLine& line)
{
    char* space = std::strchr(line.params, ' ');
    if (!space) {
        return AfterWork::Finish;
    }
    *space = '\0';
    line.message.target = line.params;
    line.params = space + 1;
    return AfterWork::Dispatch;
}

AfterWork workJoin(CommandLine& line)
{
    const IrcMessage& message = line.message;
    const std::string_view nick(message.nick);
    // The channel is the first parameter: with extended-join the account and the real name
    // follow it.
    const std::string_view channel =
        message.paramCount > 0 ? message.params[0] : withoutColon(line.params);
    if (!nick.empty() && !channel.empty()) {
        line.members.addMember(nick, channel);
    }
    if (message.user && message.host && isOwnNick(line.session, nick)) {
        // The prefix the server relays our messages with: long ones are split to fit it.
        line.session.setOwnUserHost(QByteArrayView(message.user), QByteArrayView(message.host));
    }
    return AfterWork::Dispatch;
}

AfterWork workPart(CommandLine& line)
{
    const char* params = line.params;
    const char* rest = nullptr;
    const std::string_view channel = wordAt(*params == ':' ? params + 1 : params, &rest);
    const std::string_view nick(line.message.nick);
    if (isOwnNick(line.session, nick)) {
        line.members.removeChannel(channel); // its tab closes: nobody is listed there any more
    } else {
        line.members.removeMember(nick, channel);
    }
    return AfterWork::Dispatch;
}

AfterWork workKick(CommandLine& line)
{
    if (!line.params) {
        return AfterWork::Dispatch;
    }
    const char* rest = nullptr;
    const std::string_view channel = wordAt(line.params, &rest);
    if (!rest) {
        return AfterWork::Dispatch;
    }
    const char* after = nullptr;
    std::string_view victim = wordAt(rest, &after);
    if (!victim.empty() && victim.front() == ':') {
        victim.remove_prefix(1);
    }
    if (victim.empty()) {
        return AfterWork::Dispatch;
    }
    // A kicked member is no member any more; when it is the user, nobody is listed there.
    if (isOwnNick(line.session, victim)) {
        line.members.removeChannel(channel);
    } else {
        line.members.removeMember(victim, channel);
    }
    return AfterWork::Dispatch;
}

AfterWork workQuit(CommandLine& line)
{
    const std::string_view nick(line.message.nick);
    const std::vector<QByteArray> channels = line.members.channelBytesOfNick(nick);
    if (channels.empty()) {
        return AfterWork::Dispatch;
    }
    const EventTextDecoder decode = line.session.textDecoder();
    const codepage::DecodedField wideNick = decode.field(QByteArrayView(nick));
    const codepage::DecodedField quitText =
        line.params ? decode.field(QByteArrayView(line.params)) : codepage::DecodedField{};
    // One event per row in table order; each row goes after its event, with the table
    // unlocked while the receiver handles it (it may read the table).
    for (const QByteArray& channel : channels) {
        IrcEvent event;
        event.type = IrcEventType::ChannelQuit;
        const codepage::DecodedField wideChannel = decode.field(channel);
        event.nick = wideNick.text;
        event.target = wideChannel.text;
        event.text = quitText.text;
        event.fellBack = static_cast<std::uint8_t>(
            (wideNick.fellBack ? static_cast<unsigned>(EventField::Nick) : 0u) |
            (wideChannel.fellBack ? static_cast<unsigned>(EventField::Target) : 0u) |
            (quitText.fellBack ? static_cast<unsigned>(EventField::Text) : 0u));
        line.session.deliver(event);
        line.members.removeMember(nick, std::string_view(channel.constData(), channel.size()));
    }
    return AfterWork::Dispatch;
}

AfterWork workNick(CommandLine& line)
{
    const std::string_view newNick = withoutColon(line.params);
    const std::string_view oldNick(line.message.nick);
    if (isOwnNick(line.session, oldNick)) {
        line.session.setOwnNick(QByteArrayView(newNick));
    }
    if (newNick.empty()) {
        return AfterWork::Dispatch;
    }
    line.members.renameNick(oldNick, newNick);
    // The window shows the change in the nick's channels as of this line: its table would
    // be as of a later one.
    IrcEvent event;
    event.type = IrcEventType::NickChange;
    fillLineEvent(event, line.message, line.params, line.session.textDecoder());
    line.members.channelsOfNick(newNick, line.session.codePage(), event.channels);
    line.session.deliver(event);
    return AfterWork::Finish;
}

AfterWork workMode(CommandLine& line)
{
    // Every MODE with parameters is shown, before the text is cut for the status modes.
    deliverLine(line, IrcEventType::Mode);
    char* params = line.params;
    char* space = std::strchr(params, ' ');
    if (!space) {
        return AfterWork::Finish;
    }
    const char* target = params;
    char* modes = space + 1;
    char* modesEnd = std::strchr(modes, ' ');
    if (!modesEnd || !line.support.isChannelType(target[0])) {
        return AfterWork::Finish;
    }
    *space = '\0';
    *modesEnd = '\0';
    char* cursor = modesEnd + 1;
    bool add = false;
    for (const char* c = modes; *c; ++c) {
        const char mode = *c;
        if (mode == '+' || mode == '-') {
            add = mode == '+';
            continue;
        }
        // Every status mode takes a nick; only operator and voice are kept.
        if (mode != 'o' && mode != 'v' && !line.support.isPrefixMode(mode)) {
            return AfterWork::Finish;
        }
        if (!cursor || !*cursor) {
            return AfterWork::Finish;
        }
        const char* argument = cursor;
        if (*cursor == ':') {
            // The last argument may come as the trailing parameter: all of the rest.
            argument = cursor + 1;
            cursor = nullptr;
        } else if (char* end = std::strchr(cursor, ' ')) {
            *end = '\0';
            cursor = end + 1;
        } else {
            cursor = nullptr;
        }
        line.members.setStatusMode(argument, target, mode, add);
    }
    line.params = (cursor && *cursor) ? cursor : nullptr;
    return AfterWork::DispatchTextOnly;
}

AfterWork workNames(CommandLine& line)
{
    line.members.create();
    // The channel is the first word after the own nick that starts with a channel type
    // (after the channel's own "=", "*" or "@", which older servers leave out).
    char* channel = nullptr;
    for (char* space = std::strchr(line.params, ' '); space; space = std::strchr(space + 1, ' ')) {
        char* word = space + 1;
        if (*word == ':') {
            break;
        }
        if (line.support.isChannelType(*word)) {
            channel = word;
            break;
        }
    }
    if (!channel) {
        return AfterWork::Dispatch;
    }
    char* cut = std::strstr(channel, " :");
    if (!cut) {
        return AfterWork::Dispatch;
    }
    *std::strchr(channel, ' ') = '\0'; // the channel's end, at the latest the cut
    const std::string_view names(cut + 2);
    const std::string_view prefixes = line.support.prefixSymbols();
    line.session.noteName(QByteArrayView(channel));
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = names.find(' ', start);
        end = end == std::string_view::npos ? names.size() : end;
        std::string_view nick = names.substr(start, end - start);
        while (!nick.empty() && prefixes.find(nick.front()) != std::string_view::npos) {
            nick.remove_prefix(1);
        }
        line.session.noteName(QByteArrayView(nick));
        start = end + 1;
    }
    line.members.addNames(channel, names, prefixes);
    if (names.empty()) {
        return AfterWork::Finish;
    }
    // The window shows it only as the answer to a NAMES the user typed; it alone knows that.
    IrcEvent event;
    event.type = IrcEventType::StatusText;
    event.command = QStringLiteral("353");
    const EventTextDecoder& decode = line.session.textDecoder();
    event.target = decode(QByteArrayView(channel));
    event.text = decode(QByteArrayView(names.data(), qsizetype(names.size())));
    line.session.deliver(event);
    return AfterWork::Finish;
}

AfterWork workPing(CommandLine& line)
{
    // A server or bouncer that names itself expects the answer all the same; a bare PING is
    // answered and nothing else.
    if (line.params) {
        line.session.answerPing(QByteArrayView(withoutColon(line.params)));
    }
    return line.hasSource ? AfterWork::Dispatch : AfterWork::Finish;
}

AfterWork workWelcome(CommandLine& line)
{
    // The welcome is addressed to the nick the server gave, whatever was asked for.
    const char* params = line.params;
    if (params && *params != ':') {
        const char* rest = nullptr;
        const std::string_view nick = wordAt(params, &rest);
        if (!nick.empty()) {
            line.session.setOwnNick(QByteArrayView(nick));
        }
    }
    line.session.takeWelcome();
    deliverLine(line, IrcEventType::Welcome);
    // What this connection negotiated, said once right after the welcome.
    const std::vector<std::string>& caps = line.session.enabledCaps();
    if (!caps.empty()) {
        IrcEvent event;
        event.type = IrcEventType::CapsInUse;
        for (const std::string& cap : caps) {
            if (!event.text.isEmpty()) {
                event.text += u' ';
            }
            event.text += QString::fromLatin1(cap.data(), static_cast<qsizetype>(cap.size()));
        }
        line.session.deliver(event);
    }
    return AfterWork::Finish;
}

AfterWork workCap(CommandLine& line)
{
    const std::span<const std::string_view> params = line.message.parameters();
    if (params.size() >= 2) {
        line.session.takeCapReply(params.subspan(1)); // after the target ("*" or the nick)
    }
    return AfterWork::Finish;
}

AfterWork workUnknownCommand(CommandLine& line)
{
    // The CAP LS that opens every registration is unknown to old servers: nothing to show.
    const std::span<const std::string_view> params = line.message.parameters();
    if (params.size() >= 2 && params[1] == "CAP") {
        line.session.takeCapUnknown();
        return AfterWork::Finish;
    }
    return AfterWork::Dispatch;
}

AfterWork workAuthenticate(CommandLine& line)
{
    const std::span<const std::string_view> params = line.message.parameters();
    if (!params.empty()) {
        line.session.takeAuthenticate(params[0]);
    }
    return AfterWork::Finish;
}

AfterWork workSasl(CommandLine& line)
{
    // The login's outcome is the session's one line; the numerics themselves show nothing.
    const std::span<const std::string_view> params = line.message.parameters();
    line.session.takeSaslReply(line.message.command, params.empty() ? params : params.subspan(1));
    return AfterWork::Finish;
}

/// Once the server says it takes UTF-8 only, sends UTF-8 whatever the entry says (until the
/// next connection attempt sets the entry's page again); what is not UTF-8 still reads with
/// the entry's page.
void sendUtf8IfOnly(CommandLine& line)
{
    const std::uint32_t codePage = line.session.codePage();
    if (!line.support.utf8Only() || codepage::ruleOf(codePage).form == codepage::ByteForm::Utf8) {
        return;
    }
    const std::uint32_t fallback = codepage::fallbackFor(codePage, line.session.fallbackCodePage());
    line.session.setFallbackCodePage(fallback);
    line.members.setFallbackCodePage(fallback);
    line.session.setCodePage(codepage::Utf8);
    IrcEvent event;
    event.type = IrcEventType::SendingUtf8;
    line.session.deliver(event);
}

AfterWork workSupport(CommandLine& line)
{
    if (line.params) {
        line.support.readSupportReply(line.params);
        line.members.setStatusModes(line.support.prefixModes(), line.support.prefixSymbols());
        line.members.setCaseMapping(line.support.caseMapping());
        sendUtf8IfOnly(line);
        // The window reads the names as of the event it handles, so the new rules go with
        // this reply's status line.
        const std::string_view types = line.support.channelTypes();
        NameRules rules;
        rules.channelTypes =
            QString::fromLatin1(types.data(), static_cast<qsizetype>(types.size()));
        rules.caseMapping = line.support.caseMapping();
        rules.nickLength = line.support.nickLength();
        rules.monitorLimit = line.support.monitorLimit();
        showUnclaimed(line, AfterWork::Dispatch, false, std::move(rules));
        return AfterWork::Finish;
    }
    return AfterWork::Dispatch;
}

/// FAIL, WARN and NOTE share one event: its target names which came.
AfterWork workStandardReply(CommandLine& line)
{
    constexpr const char* Kinds[] = {"FAIL", "WARN", "NOTE"};
    for (const char* kind : Kinds) {
        if (line.message.command == kind) {
            line.message.target = kind;
        }
    }
    deliverLine(line, IrcEventType::StandardReply);
    return AfterWork::Finish;
}

/// TAGMSG is silent but for typing: only a line with a typing tag becomes an event, so a flood
/// of other tags costs no delivery.
AfterWork workTagMessage(CommandLine& line)
{
    const auto typing =
        std::find_if(line.message.tags.begin(), line.message.tags.end(), [](const MessageTag& tag) {
            return tag.key == "+typing" || tag.key == "+draft/typing";
        });
    if (typing == line.message.tags.end() || line.params == nullptr) {
        return AfterWork::Finish;
    }
    char* target = line.params;
    if (*target == ':') {
        ++target;
    }
    if (char* space = std::strchr(target, ' ')) {
        *space = '\0';
    }
    if (*target == '\0') {
        return AfterWork::Finish;
    }
    line.message.target = target;
    deliverLine(line, IrcEventType::Typing);
    return AfterWork::Finish;
}

/// 730 and 731 share one event: its target says online ("+") or offline ("-").
AfterWork workMonitor(CommandLine& line)
{
    line.message.target = line.message.command == "730" ? "+" : "-";
    deliverLine(line, IrcEventType::MonitorStatus);
    return AfterWork::Finish;
}

// ---- the table ----

using T = IrcEventType;

constexpr CommandRow event(std::string_view command, T type,
                           AfterWork (*work)(CommandLine&) = nullptr, bool needsParams = false)
{
    return {command, work, needsParams, false, Delivery::Event, type};
}

constexpr CommandRow claimed(std::string_view command, AfterWork (*work)(CommandLine&) = nullptr)
{
    return {command, work, false, false, Delivery::Claimed, T::StatusText};
}

constexpr CommandRow unclaimed(std::string_view command, AfterWork (*work)(CommandLine&),
                               bool needsParams)
{
    return {command, work, needsParams, false, Delivery::Unclaimed, T::StatusText};
}

constexpr bool NeedsParams = true;

constexpr std::array Rows = {
    event("001", T::Welcome, &workWelcome),
    unclaimed("005", &workSupport, false), // shown as a status text after its work
    event("301", T::AwayReply),
    event("311", T::WhoisUser),
    event("312", T::WhoisServer),
    event("313", T::WhoisOperator),
    event("317", T::WhoisIdle),
    event("318", T::WhoisEnd),
    event("319", T::WhoisChannels),
    event("321", T::ListStart),
    event("322", T::ListItem),
    event("323", T::ListEnd),
    event("330", T::WhoisAccount),
    event("332", T::TopicReply),
    unclaimed("353", &workNames, NeedsParams), // its work delivers the names
    event("366", T::NamesEnd),
    event("372", T::MotdLine),
    event("375", T::MotdStart),
    event("376", T::MotdEnd),
    event("378", T::WhoisHost),
    claimed("394"),
    unclaimed("421", &workUnknownCommand, false), // shown as a status text, but for CAP
    event("432", T::NickErroneous),
    event("433", T::NickInUse),
    event("436", T::NickCollision),
    event("442", T::NotOnChannel),
    claimed("730", &workMonitor), // its work delivers the MonitorStatus event
    claimed("731", &workMonitor),
    claimed("900", &workSasl),
    claimed("902", &workSasl),
    claimed("903", &workSasl),
    claimed("904", &workSasl),
    claimed("905", &workSasl),
    claimed("906", &workSasl),
    claimed("907", &workSasl),
    claimed("908", &workSasl),
    event("ACCOUNT", T::AccountChange),
    event("ACK", T::LabelAck),
    CommandRow{"AUTHENTICATE", &workAuthenticate, false, true, Delivery::Claimed, T::StatusText},
    event("AWAY", T::Away),
    event("BATCH", T::Batch),
    CommandRow{"CAP", &workCap, false, true, Delivery::Claimed, T::StatusText},
    event("CHGHOST", T::HostChange),
    event("ERROR", T::ServerError),
    CommandRow{"FAIL", &workStandardReply, false, true, Delivery::Claimed, T::StatusText},
    event("INVITE", T::Invite),
    event("JOIN", T::Join, &workJoin, NeedsParams),
    event("KICK", T::Kick, &workKick),
    unclaimed("MODE", &workMode, NeedsParams), // its work delivers the Mode event
    event("NICK", T::NickChange, &workNick, NeedsParams),
    CommandRow{"NOTE", &workStandardReply, false, true, Delivery::Claimed, T::StatusText},
    event("NOTICE", T::Notice, &workTarget, NeedsParams),
    event("PART", T::Part, &workPart, NeedsParams),
    CommandRow{"PING", &workPing, false, true, Delivery::Event, T::Ping},
    event("PONG", T::Pong),
    event("PRIVMSG", T::PrivateMessage, &workTarget, NeedsParams),
    claimed("QUIT", &workQuit), // its work delivers one ChannelQuit per channel
    event("SETNAME", T::RealNameChange),
    // Its work delivers Typing, or nothing.
    CommandRow{"TAGMSG", &workTagMessage, NeedsParams, false, Delivery::Claimed, T::StatusText},
    event("TOPIC", T::Topic),
    CommandRow{"WARN", &workStandardReply, false, true, Delivery::Claimed, T::StatusText},
};

/// Sorted, so the look-up can halve; each command once.
constexpr bool rowsAreSorted()
{
    for (std::size_t i = 1; i < Rows.size(); ++i) {
        if (!(Rows[i - 1].command < Rows[i].command)) {
            return false;
        }
    }
    return true;
}
static_assert(rowsAreSorted());

/// The first eight bytes of a command as one number, the first the highest, so that numbers
/// sort as the names do (a shorter name is padded with zeros, below every letter).
constexpr std::uint64_t commandKey(std::string_view command)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        key = (key << 8) | (i < command.size() ? static_cast<unsigned char>(command[i]) : 0u);
    }
    return key;
}

/// commandKey of each row, in row order: sorted too, since the rows are (names longer than
/// eight bytes may share a key, and the look-up compares the names among those).
constexpr auto RowKeys = [] {
    std::array<std::uint64_t, Rows.size()> keys{};
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        keys[i] = commandKey(Rows[i].command);
    }
    return keys;
}();
static_assert(std::is_sorted(RowKeys.begin(), RowKeys.end()));

/// commandKey for a line's command (most are three to seven bytes).
std::uint64_t lineCommandKey(std::string_view command)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(command.data());
    const std::size_t count = std::min<std::size_t>(command.size(), 8);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < count; ++i) {
        key |= static_cast<std::uint64_t>(bytes[i]) << (56 - 8 * i);
    }
    return key;
}

/// No two rows deliver the same type, so each line type reaches exactly one handler.
constexpr bool typesAreDistinct()
{
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        for (std::size_t j = i + 1; j < Rows.size(); ++j) {
            if (Rows[i].delivery == Delivery::Event && Rows[j].delivery == Delivery::Event &&
                Rows[i].type == Rows[j].type) {
                return false;
            }
        }
    }
    return true;
}
static_assert(typesAreDistinct());

/// Only line types come from a row: none of the types other producers make (Mode and
/// ChannelQuit come from rows' work).
constexpr bool typesAreLineTypes()
{
    for (const CommandRow& row : Rows) {
        if (row.delivery != Delivery::Event) {
            continue;
        }
        switch (row.type) {
        case T::ChannelQuit:
        case T::Mode:
        case T::ConnectionLost:
        case T::Connected:
        case T::StatusText:
        case T::IdentRequest:
        case T::IdentReply:
            return false;
        default:
            break;
        }
    }
    return true;
}
static_assert(typesAreLineTypes());

} // namespace

std::span<const CommandRow> commandRows()
{
    return Rows;
}

const CommandRow* findCommandRow(std::string_view command)
{
    // Halving over whole numbers, then one compare of the names: a line's command is found
    // with a few integer compares instead of a string compare a step.
    const std::uint64_t key = lineCommandKey(command);
    const auto first = std::lower_bound(RowKeys.begin(), RowKeys.end(), key);
    for (auto it = first; it != RowKeys.end() && *it == key; ++it) {
        const CommandRow& row = Rows[static_cast<std::size_t>(it - RowKeys.begin())];
        // Names of up to eight bytes with one key and one length are the same name.
        if (row.command.size() == command.size() &&
            (command.size() <= 8 || row.command == command)) {
            return &row;
        }
    }
    return nullptr;
}

void handleCommand(CommandLine& line)
{
    noteNames(line); // before any work cuts the parameters
    const CommandRow* row = findCommandRow(line.message.command);
    AfterWork after = AfterWork::Dispatch;
    if (row && row->work && (line.hasSource || row->workWithoutSource)) {
        if (line.hasSource && row->needsParams && !line.params) {
            return;
        }
        after = row->work(line);
    }
    if (after == AfterWork::Finish) {
        return;
    }
    if (row && row->delivery == Delivery::Event) {
        deliverLine(line, row->type);
    } else if (line.hasSource && line.params && (!row || row->delivery == Delivery::Unclaimed)) {
        // A line without a source is shown only through a row's event.
        showUnclaimed(line, after, row == nullptr);
    }
}

} // namespace tavlo
