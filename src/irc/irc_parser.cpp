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
    m_tagText = {};
    if (line[0] == '@') {
        // The tags end at the first space; the message follows after any further spaces.
        char* space = std::strchr(line, ' ');
        if (!space) {
            return;
        }
        bool everyValued = false;
        parseTags(line, space, m_tags, &everyValued);
        m_tagText = everyValued
                        ? std::string_view(line + 1, static_cast<std::size_t>(space - line - 1))
                        : std::string_view();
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
    message.tagText = m_tagText;
    message.command = std::string_view(line, static_cast<std::size_t>(space - line));
    CommandLine command{m_session, m_members, m_support, message, space + 1, false};
    splitParams(command.params, message);
    handleCommand(command);
}

void IrcParser::parseWithPrefix(char* prefix)
{
    // The prefix ends at the first space; its first "!" and the first "@" after it cut it.
    char* end = std::strchr(prefix, ' ');
    if (!end) {
        return;
    }
    const auto prefixLength = static_cast<std::size_t>(end - prefix);
    char* bang = static_cast<char*>(std::memchr(prefix, '!', prefixLength));
    char* at = bang ? static_cast<char*>(
                          std::memchr(bang + 1, '@', static_cast<std::size_t>(end - bang - 1)))
                    : nullptr;
    *end = '\0';
    char* command = end + 1;
    char* params = std::strchr(command, ' ');
    char* p = params ? params : command + std::strlen(command);
    if (params) {
        *params++ = '\0';
    }

    IrcMessage message;
    message.tags = m_tags;
    message.tagText = m_tagText;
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
