#include "irc/irc_parser.h"

#include "irc/channel_name.h"
#include "irc/server_commands.h"

#include <cstring>
#include <thread>

namespace tavlo {

IrcParser::IrcParser(IrcSession& session) : m_session(session) {}

IrcParser::~IrcParser() = default;

void IrcParser::resetServerSupport()
{
    m_support.reset();
    m_members.setStatusModes(m_support.prefixModes(), m_support.prefixSymbols());
    m_members.setCaseMapping(m_support.caseMapping());
    m_members.setFallbackCodePage(m_session.fallbackCodePage());
    // The session's channel types and case mapping are the window's: they change when it
    // handles the event that carries them (the attempt's announcement carries the defaults).
}

void IrcParser::handleLine(char* line, std::size_t length)
{
    // The splitter zero-terminates at line[length]; a NUL inside the line ends it earlier,
    // since every pointer the parser hands on is a zero-terminated string.
    // Two flags instead of a lock a line: the parser says it is in a line, then looks for a
    // holder; the holder says it wants a hold, then looks for a line. Both in one order
    // (seq_cst), so at least one of them sees the other.
    m_inLine.store(true, std::memory_order_seq_cst);
    while (m_holdWanted.load(std::memory_order_seq_cst)) {
        // Someone wants the table as of the last line: wait here, between two lines.
        m_inLine.store(false, std::memory_order_release);
        {
            std::unique_lock lock(m_holdMutex);
            m_holdReleased.wait(lock, [this] { return !m_holdWanted.load(); });
        }
        m_inLine.store(true, std::memory_order_seq_cst);
    }
    struct LineEnd {
        std::atomic<bool>& inLine;
        ~LineEnd() { inLine.store(false, std::memory_order_release); }
    } end{m_inLine};
    parseLineTo(line, line + length);
}

void IrcParser::holdBetweenLines(const std::function<void()>& meanwhile)
{
    m_holdWanted.store(true, std::memory_order_seq_cst);
    while (m_inLine.load(std::memory_order_seq_cst)) {
        if (meanwhile) {
            meanwhile();
        }
        std::this_thread::yield();
    }
}

void IrcParser::releaseLines()
{
    {
        std::lock_guard lock(m_holdMutex);
        m_holdWanted.store(false);
    }
    m_holdReleased.notify_all();
}

void IrcParser::parseLine(char* line)
{
    if (line) {
        parseLineTo(line, line + std::strlen(line));
    }
}

void IrcParser::parseLineTo(char* line, const char* end)
{
    m_lineBegin = line;
    m_lineEnd = end;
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
    message.lineBegin = m_lineBegin;
    message.lineEnd = m_lineEnd;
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
    message.lineBegin = m_lineBegin;
    message.lineEnd = m_lineEnd;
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
