#include "irc/irc_parser.h"

#include "irc/channel_name.h"
#include "irc/server_commands.h"

#include <cstring>

namespace tavlo {

IrcParser::IrcParser(IrcSession& session) : m_session(session) {}

IrcParser::~IrcParser() = default;

void IrcParser::resetServerSupport()
{
    m_support.reset();
    m_members.setStatusModes(m_support.prefixModes(), m_support.prefixSymbols());
    m_session.setChannelTypes(DefaultChannelTypes);
    m_members.setCaseMapping(m_support.caseMapping());
    m_members.setFallbackCodePage(m_session.fallbackCodePage());
    m_session.setCaseMapping(m_support.caseMapping());
}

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
    IrcMessage message;
    message.tags = m_tags;
    message.command = std::string_view(line, static_cast<std::size_t>(space - line));
    CommandLine command{m_session, m_members, m_support, message, space + 1, false};
    splitParams(command.params, message);
    handleCommand(command);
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

    IrcMessage message;
    message.tags = m_tags;
    message.command = std::string_view(command, static_cast<std::size_t>(p - command));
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
    CommandLine line{m_session, m_members, m_support, message, params, true};
    handleCommand(line);
}

} // namespace tavlo
