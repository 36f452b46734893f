#include "irc/irc_parser.h"

#include "platform/codepage.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstring>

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

} // namespace

/// The commands whose lines the parser works on itself before the dispatch, and whether a
/// line without parameter text is dropped.
struct IrcParser::OwnWork {
    std::string_view command;
    bool needsParams;
    AfterWork (IrcParser::*work)(IrcMessage& message, char*& params);
};

const IrcParser::OwnWork IrcParser::OwnWorkTable[] = {
    {"PRIVMSG", true, &IrcParser::workTarget}, {"NOTICE", true, &IrcParser::workTarget},
    {"JOIN", true, &IrcParser::workJoin},      {"PART", true, &IrcParser::workPart},
    {"QUIT", false, &IrcParser::workQuit},     {"NICK", true, &IrcParser::workNick},
    {"MODE", true, &IrcParser::workMode},      {"353", true, &IrcParser::workNames},
    {"KICK", false, &IrcParser::workKick},     {"PING", false, &IrcParser::workPing},
    {"001", false, &IrcParser::workWelcome},   {"005", false, &IrcParser::workSupport},
};

IrcParser::IrcParser(IrcSession& session) : m_session(session) {}

IrcParser::~IrcParser() = default;

void IrcParser::handleLine(char* line, std::size_t length)
{
    // The splitter zero-terminates at line[length]; a NUL inside the line ends it earlier,
    // since every pointer the parser hands on is a zero-terminated string.
    (void)length;
    parseLine(line);
}

void IrcParser::parseLine(char* line)
{
    if (!line) {
        return;
    }
    m_tags.clear();
    if (line[0] == '@') {
        // The tags end at the first space; the message follows after any further spaces.
        char* space = std::strchr(line, ' ');
        if (!space) {
            return;
        }
        parseTags(line, space, m_tags);
        line = space + 1;
        while (*line == ' ') {
            ++line;
        }
    }
    if (line[0] == ':') {
        parseWithPrefix(line + 1);
    } else {
        parseWithoutPrefix(line);
    }
}

void IrcParser::parseWithoutPrefix(char* line)
{
    char* space = std::strchr(line, ' ');
    if (!space) {
        return;
    }
    *space = '\0';
    char* params = space + 1;
    if (std::strcmp(line, "PING") == 0) {
        // Answered here and nowhere else: a bare PING reaches no callback.
        m_session.sendCommand("PONG %s", {QByteArrayView(withoutColon(params))});
        return;
    }
    IrcMessage none;
    none.tags = m_tags;
    none.command = std::string_view(line, static_cast<std::size_t>(space - line));
    splitParams(params, none);
    dispatchCommand(line, params, none);
}

void IrcParser::parseWithPrefix(char* prefix)
{
    // One pass over the prefix finds its end and its first "!" and the first "@" after it.
    char* bang = nullptr;
    char* at = nullptr;
    char* p = prefix;
    for (; *p != ' '; ++p) {
        if (*p == '\0') {
            return;
        }
        if (*p == '!' && !bang) {
            bang = p;
        } else if (*p == '@' && bang && !at) {
            at = p;
        }
    }
    *p = '\0';
    char* command = p + 1;
    char* params = nullptr;
    for (p = command; *p; ++p) {
        if (*p == ' ') {
            *p = '\0';
            params = p + 1;
            break;
        }
    }
    const std::string_view commandName(command, static_cast<std::size_t>(p - command));

    IrcMessage message;
    message.tags = m_tags;
    message.command = commandName;
    splitParams(params, message);
    message.nick = prefix;
    if (bang) {
        *bang = '\0';
        message.user = bang + 1;
        if (at) {
            *at = '\0';
            message.host = at + 1;
        }
    }

    AfterWork after = AfterWork::Dispatch;
    for (const OwnWork& row : OwnWorkTable) {
        if (commandName == row.command) {
            if (row.needsParams && !params) {
                return;
            }
            after = (this->*row.work)(message, params);
            break;
        }
    }
    if (after == AfterWork::Finish) {
        return;
    }
    if (dispatch(commandName, params, message) == 0 && params) {
        showUnclaimed(commandName, params, after);
    }
}

void IrcParser::showUnclaimed(std::string_view command, char* params, AfterWork after)
{
    // Unclaimed lines are still shown: a numeric without its target nick and without the ":"
    // of its trailing parameter, since its middle parameters say as much as the trailing
    // one; another command from its first ":" on, or all of it when it has none (a line
    // with an empty command only from a ":").
    if (after == AfterWork::DispatchQuietly) {
        return;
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
    if (!text) {
        return;
    }
    IrcEvent event;
    event.type = IrcEventType::StatusText;
    event.raw = text;
    m_session.deliver(event);
}

void IrcParser::registerCallback(std::string_view command, CommandCallback callback)
{
    m_callbacks.push_back({std::string(command), std::move(callback)});
    m_firstRow.try_emplace(std::string(command), m_callbacks.size() - 1);
}

int IrcParser::dispatchCommand(const char* command, const char* params, const IrcMessage& message)
{
    return command ? dispatch(std::string_view(command), params, message) : 0;
}

int IrcParser::dispatch(std::string_view command, const char* params, const IrcMessage& message)
{
    const auto it = m_firstRow.find(command);
    if (it == m_firstRow.end()) {
        return 0;
    }
    const CommandCallback& callback = m_callbacks[it->second].callback;
    if (callback) {
        callback(params, message, m_session);
    }
    return 1;
}

// ---- the commands' own work ----

IrcParser::AfterWork IrcParser::workTarget(IrcMessage& message, char*& params)
{
    char* space = std::strchr(params, ' ');
    if (!space) {
        return AfterWork::Finish;
    }
    *space = '\0';
    message.target = params;
    params = space + 1;
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workJoin(IrcMessage& message, char*& params)
{
    const std::string_view nick(message.nick);
    const std::string_view channel = withoutColon(params);
    if (!nick.empty() && !channel.empty()) {
        m_members.addMember(nick, channel);
    }
    if (message.user && message.host && isOwnNick(nick)) {
        // The prefix the server relays our messages with: long ones are split to fit it.
        m_session.setOwnUserHost(QByteArrayView(message.user), QByteArrayView(message.host));
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workPart(IrcMessage& message, char*& params)
{
    const char* rest = nullptr;
    const std::string_view channel = wordAt(*params == ':' ? params + 1 : params, &rest);
    const std::string_view nick(message.nick);
    if (isOwnNick(nick)) {
        m_members.removeChannel(channel); // its tab closes: nobody is listed there any more
    } else {
        m_members.removeMember(nick, channel);
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workKick(IrcMessage&, char*& params)
{
    if (!params) {
        return AfterWork::Dispatch;
    }
    const char* rest = nullptr;
    const std::string_view channel = wordAt(params, &rest);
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
    if (isOwnNick(victim)) {
        m_members.removeChannel(channel);
    } else {
        m_members.removeMember(victim, channel);
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workQuit(IrcMessage& message, char*& params)
{
    const std::string_view nick(message.nick);
    const std::vector<QByteArray> channels = m_members.channelBytesOfNick(nick);
    if (channels.empty()) {
        return AfterWork::Dispatch;
    }
    const std::uint32_t codePage = m_session.codePage();
    const QString wideNick = codepage::toWide(QByteArrayView(nick), codePage);
    const QString quitText =
        params ? codepage::toWide(QByteArrayView(params), codePage) : QString();
    // One event per row in table order; each row goes after its event, with the table
    // unlocked while the receiver handles it (it may read the table).
    for (const QByteArray& channel : channels) {
        IrcEvent event;
        event.type = IrcEventType::ChannelQuit;
        event.nick = wideNick;
        event.target = codepage::toWide(channel, codePage);
        event.text = quitText;
        m_session.deliver(event);
        m_members.removeMember(nick, std::string_view(channel.constData(), channel.size()));
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workNick(IrcMessage& message, char*& params)
{
    const std::string_view newNick = withoutColon(params);
    const std::string_view oldNick(message.nick);
    if (isOwnNick(oldNick)) {
        m_session.setOwnNick(QByteArrayView(newNick));
    }
    if (!newNick.empty()) {
        m_members.renameNick(oldNick, newNick);
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workMode(IrcMessage& message, char*& params)
{
    {
        IrcEvent event;
        event.type = IrcEventType::Mode;
        event.message = &message;
        event.raw = params;
        m_session.deliver(event);
    }
    // Delivery is synchronous: the receiver is done with the whole text before it is cut.
    char* space = std::strchr(params, ' ');
    if (!space) {
        return AfterWork::Finish;
    }
    const char* target = params;
    char* modes = space + 1;
    char* modesEnd = std::strchr(modes, ' ');
    if (!modesEnd || !m_support.isChannelType(target[0])) {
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
        if (mode != 'o' && mode != 'v' && !m_support.isPrefixMode(mode)) {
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
        if (mode == 'o' || mode == 'v') {
            m_members.setFlag(argument, target, mode == 'o' ? MemberOperator : MemberVoice, add);
        }
    }
    params = (cursor && *cursor) ? cursor : nullptr;
    return AfterWork::DispatchTextOnly;
}

IrcParser::AfterWork IrcParser::workNames(IrcMessage&, char*& params)
{
    m_members.create();
    // The channel is the first word after the own nick that starts with a channel type
    // (after the channel's own "=", "*" or "@", which older servers leave out).
    char* channel = nullptr;
    for (char* space = std::strchr(params, ' '); space; space = std::strchr(space + 1, ' ')) {
        char* word = space + 1;
        if (*word == ':') {
            break;
        }
        if (m_support.isChannelType(*word)) {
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
    m_members.addNames(channel, cut + 2, m_support.prefixSymbols());
    return AfterWork::DispatchQuietly;
}

IrcParser::AfterWork IrcParser::workPing(IrcMessage&, char*& params)
{
    // A server or bouncer that names itself expects the answer all the same.
    if (params) {
        m_session.sendCommand("PONG %s", {QByteArrayView(withoutColon(params))});
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workWelcome(IrcMessage&, char*& params)
{
    // The welcome is addressed to the nick the server gave, whatever was asked for.
    if (params && *params != ':') {
        const char* rest = nullptr;
        const std::string_view nick = wordAt(params, &rest);
        if (!nick.empty()) {
            m_session.setOwnNick(QByteArrayView(nick));
        }
    }
    return AfterWork::Dispatch;
}

IrcParser::AfterWork IrcParser::workSupport(IrcMessage&, char*& params)
{
    if (params) {
        m_support.readSupportReply(params);
    }
    return AfterWork::Dispatch;
}

bool IrcParser::isOwnNick(std::string_view nick) const
{
    if (nick.empty()) {
        return false;
    }
    const QByteArray own = m_session.ownNick();
    return QByteArrayView(own) == QByteArrayView(nick);
}

} // namespace tavlo
