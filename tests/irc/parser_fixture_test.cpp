// Runs the parser scenarios of tests/fixtures/parser/*.txt (the format is described in
// tests/fixtures/parser/README): each line goes through a real parser with the standard
// command rows, on a session connected to a loopback peer, and the events it delivered, the
// lines the peer received, the membership table and the own nick are compared.

#include "irc/irc_parser.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavlo {
namespace {

// ---- the value notation shared by the fixtures and the recorded events ----

std::string escapeValue(std::string_view bytes)
{
    std::string out;
    // An empty value starts out quoted, so it is written as "" and stays visible in a recorded
    // event instead of leaving a bare key and equals sign.
    bool quote = bytes.empty();
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            // The quotes keep the value in one piece when tokens() splits a line, since it only
            // splits at spaces outside them.
            quote = true;
            out += c;
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            // The escape is four characters and a terminator, so it fits. Byte 0x01 becomes \x01,
            // with upper-case digits as the one spelling. Bytes from 0x80 up do not come here and
            // are copied as they are, which keeps UTF-8 text readable.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return quote ? '"' + out + '"' : out;
}

/// Undoes the escapes \\ \" \0 \t \xHH.
std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as a plain character.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == '0') {
            out += '\0';
        } else if (next == 't') {
            out += '\t';
        } else if (next == 'x' && i + 2 < text.size()) {
            // Here i stands on the x, and the condition above made sure that two more characters
            // follow. In \x41 they are "41", which gives the byte 0x41, and i moves to the last
            // digit for the loop to step past. std::stoi throws if the first of them is no hex
            // digit, which ends the test with an error.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

/// Splits at spaces outside double quotes; quotes are kept.
std::vector<std::string> tokens(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    bool inQuotes = false;
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escaped pair is copied whole, backslash included, so that \" does not open or close
        // quotes here and the escape is still there for unescape() to undo.
        if (c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            any = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            current += c;
            any = true;
        } else if (c == ' ' && !inQuotes) {
            // A run of several spaces ends one token and adds no empty ones. For example, text="a
            // b"  nick=x gives the two tokens text="a b" and nick=x.
            if (any) {
                out.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) {
        out.push_back(current);
    }
    return out;
}

/// A value as written in a fixture ("…" optional) to its bytes.
std::string valueOf(std::string_view written)
{
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one. The outer quotes go before the escapes are undone, so a quote that comes from
    // \" is not taken for one of them.
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        written = written.substr(1, written.size() - 2);
    }
    return unescape(written);
}

/// Re-writes an expected event in the canonical form the recorder produces.
std::string canonicalEvent(std::string_view written)
{
    std::string out;
    for (const std::string& token : tokens(written)) {
        if (!out.empty()) {
            out += ' ';
        }
        // Only the first equals sign separates key and value; later ones belong to the value.
        const std::size_t eq = token.find('=');
        // The event type has no equals sign and is copied. A token starting with msg( is copied
        // too, even if it contains one.
        if (token.rfind("msg(", 0) == 0 || eq == std::string::npos) {
            out += token;
        } else {
            // Undoing and redoing the escapes leaves one spelling for each value: text="abc",
            // text=abc and text=\x61bc all become text=abc. The order of the fields is not
            // changed, so a fixture has to list them in the order deliver() writes them.
            out += token.substr(0, eq + 1) + escapeValue(valueOf(token.substr(eq + 1)));
        }
    }
    return out;
}

/// Re-writes a parameter list ("-", or values, the trailing one after ":") in the form the
/// recorder produces.
std::string canonicalValues(std::string_view written)
{
    std::string out;
    for (const std::string& token : tokens(written)) {
        // The colon is taken off before the value is read, so the quotes behind it are recognised:
        // :"hi there" is a trailing value with a space. A colon alone is an ordinary value; an
        // empty trailing one is written :"".
        const bool trailing = token.size() > 1 && token[0] == ':';
        out += (out.empty() ? "" : " ") + std::string(trailing ? ":" : "") +
               (token == "-" ? token : escapeValue(valueOf(trailing ? token.substr(1) : token)));
    }
    return out;
}

/// Writes each event down while it is delivered (its pointers die afterwards) and reads the
/// membership table from inside the delivery, as the users list does: a lock held across
/// the delivery would hang here.
class RecordingSink : public EventSink {
public:
    // The sink keeps a reference to the caller's pointer, not a copy of it, because the sink is
    // made before the first parser and has to follow each change of parser.
    explicit RecordingSink(IrcParser*& parser) : m_parser(parser) {}

    void deliver(IrcEvent& event) override
    {
        std::string line = eventTypeName(event.type);
        // The raw text is written whenever the pointer is set, as raw="" if it is empty. The
        // fields below are left out when empty, so a fixture cannot expect text="" for them.
        if (event.rawText) {
            line += " raw=" + escapeValue(event.rawText->toStdString());
        }
        const std::pair<const char*, const QString*> wide[] = {{"nick", &event.nick},
                                                               {"user", &event.user},
                                                               {"host", &event.host},
                                                               {"target", &event.target},
                                                               {"text", &event.text}};
        for (const auto& [name, value] : wide) {
            if (!value->isEmpty()) {
                line += std::string(" ") + name + '=' + escapeValue(value->toStdString());
            }
        }
        m_events.push_back(line);
        // Parameters and tags are kept for the latest event only, and take() does not clear them.
        // After a line that delivered nothing, a params or tags step still sees those of an
        // earlier event.
        m_lastParams = event.params;
        m_lastTrailing = event.trailing;
        m_lastTags = event.tags;
        // The pointer is null while the test changes from one parser to the next.
        if (m_parser) {
            QStringList members;
            m_parser->members().membersOfChannel(event.target.toStdString(), 0, true, members);
            m_parser->members().channelsOfNick(event.nick.toStdString(), 0, members);
        }
    }

    std::vector<std::string> take() { return std::exchange(m_events, {}); }

    /// The last event's parameters, each as a value, the trailing one after ":".
    std::string lastParams() const
    {
        std::string out;
        for (qsizetype i = 0; i < m_lastParams.size(); ++i) {
            // Only the last parameter can be the trailing one, and only if the event says that it
            // had one.
            const bool trailing = m_lastTrailing && i + 1 == m_lastParams.size();
            out += (out.empty() ? "" : " ") + std::string(trailing ? ":" : "") +
                   escapeValue(m_lastParams[i].toStdString());
        }
        // "-" means no parameters at all. A single empty parameter was written as "" above, so the
        // two cases stay apart.
        return out.empty() ? "-" : out;
    }
    /// The last event's tags as key=value.
    std::string lastTags() const
    {
        std::string out;
        for (const EventTag& tag : m_lastTags) {
            // A tag without a value is recorded as key="". The fixture has to write key= for it,
            // because canonicalEvent() copies a bare key unchanged.
            out += (out.empty() ? "" : " ") + tag.key.toStdString() + '=' +
                   escapeValue(tag.value.toStdString());
        }
        return out.empty() ? "-" : out;
    }

private:
    IrcParser*& m_parser;
    std::vector<std::string> m_events;
    QStringList m_lastParams;
    bool m_lastTrailing = false;
    QList<EventTag> m_lastTags;
};

// Three outcomes are kept apart: "absent" if the table does not exist, "none" if it exists without
// rows, and otherwise the rows in the order entries() returns them. An operator with voice in #c
// reads #c/bob:ov, a plain member #c/bob.
std::string describeRows(const MembershipTable& table)
{
    if (!table.exists()) {
        return "absent";
    }
    const std::vector<MemberEntry> rows = table.entries();
    if (rows.empty()) {
        return "none";
    }
    std::string out;
    for (const MemberEntry& row : rows) {
        if (!out.empty()) {
            out += ' ';
        }
        out += row.channel.toStdString() + '/' + row.nick.toStdString();
        std::string flags;
        if (row.flags & MemberOperator) {
            flags += 'o';
        }
        if (row.flags & MemberVoice) {
            flags += 'v';
        }
        if (!flags.empty()) {
            out += ':' + flags;
        }
    }
    return out;
}

// ---- the fixture files ----

struct Step {
    // Counted from 1 with blank and comment lines included, so a failure message points at the
    // real line of the fixture.
    int lineNumber = 0;
    std::string keyword;
    std::string argument;
};

std::vector<Step> readFixture(const QString& path)
{
    QFile file(path);
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value. A
    // file that did not open yields no steps, and the scenario test stops on that.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<Step> steps;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        std::string line = file.readLine().toStdString();
        // Both line-end characters are removed, so a fixture saved with CRLF reads the same. A
        // carriage return that belongs to a value has to be written \x0D.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first space separates; further spaces stay in the argument, where they can
        // matter to the parser. A line without a space is a keyword with an empty argument.
        const std::size_t space = line.find(' ');
        Step step;
        step.lineNumber = number;
        step.keyword = line.substr(0, space);
        step.argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        steps.push_back(step);
    }
    return steps;
}

std::vector<std::string> fixtureFiles()
{
    const QDir dir(QStringLiteral(TAVLO_FIXTURES_DIR "/parser"));
    std::vector<std::string> names;
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        // Drops ".txt". The bare name is the test parameter, and the test builds the path from it
        // again.
        names.push_back(name.chopped(4).toStdString());
    }
    return names;
}

/// A session connected to a loopback peer, whose received lines the test reads back.
class ConnectedSession {
public:
    ConnectedSession()
    {
        EXPECT_TRUE(m_server.isListening());
        ConnectRequest request;
        request.host = "127.0.0.1";
        request.port = m_server.port();
        request.nick = "me";
        request.user = "u";
        request.fullName = "Full Name";
        // Connecting before accept() works on one thread because the system completes the
        // connection for a listening socket by itself.
        EXPECT_EQ(m_session.connect(request), ConnectResult::Connected);
        m_peer = m_server.accept();
        EXPECT_NE(m_peer, nullptr);
        // Without this the registration lines would be counted as the answer to the first "in"
        // step.
        sentSince(); // the registration lines
    }

    IrcSession& session() { return m_session; }

    /// The lines the peer received since the last call. A marker line sent through the
    /// same socket ends the read, so "nothing" is known without waiting for a time-out.
    std::vector<std::string> sentSince()
    {
        std::vector<std::string> lines;
        if (!m_peer) {
            return lines;
        }
        // The number makes each marker different, so one left over from an earlier call cannot end
        // this read too early.
        const std::string marker = "MARKER " + std::to_string(++m_markers);
        m_session.sendCommand("%s", {QByteArrayView(marker)});
        while (const std::optional<QByteArray> line = m_peer->readLine()) {
            if (line->toStdString() == marker) {
                return lines;
            }
            lines.push_back(line->toStdString());
        }
        ADD_FAILURE() << "the marker never came back";
        return lines;
    }

private:
    // Declared before the session, which is constructed with it and destroyed before it.
    TrafficCounters m_counters;
    IrcSession m_session{m_counters};
    test::LoopbackServer m_server;
    std::unique_ptr<test::LoopbackPeer> m_peer;
    int m_markers = 0;
};

class ParserFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(ParserFixture, Scenario)
{
    const QString path =
        QStringLiteral(TAVLO_FIXTURES_DIR "/parser/%1.txt").arg(QString::fromStdString(GetParam()));
    const std::vector<Step> steps = readFixture(path);
    ASSERT_FALSE(steps.empty());

    ConnectedSession connection;
    IrcSession& session = connection.session();
    // Declared before the sink, which holds a reference to it.
    IrcParser* current = nullptr;
    RecordingSink sink(current);
    session.setEventSink(&sink, 0);
    std::unique_ptr<IrcParser> parser;
    std::string scenario = "(unnamed)";

    std::vector<std::string> expectedEvents;
    std::vector<std::string> expectedSent;
    std::vector<std::string> gotEvents;
    std::vector<std::string> gotSent;
    int inLine = 0;
    // Compares what the last "in" step produced with the "event" and "sent" steps that followed
    // it. The check waits until the next "in", "own" or "scenario" step, or the end, because only
    // then is the list complete. An "in" step with nothing after it therefore demands that no
    // event and no line came out.
    auto finishLine = [&] {
        if (inLine == 0) {
            return;
        }
        SCOPED_TRACE(GetParam() + ".txt:" + std::to_string(inLine) + " (" + scenario + ")");
        EXPECT_EQ(gotEvents, expectedEvents);
        EXPECT_EQ(gotSent, expectedSent);
        expectedEvents.clear();
        expectedSent.clear();
        inLine = 0;
    };
    auto startScenario = [&](const std::string& name) {
        // Comes before the name changes, so a failure of the pending line is reported under its
        // own scenario.
        finishLine();
        scenario = name;
        // Cleared before the assignment below destroys the old parser, so the sink never holds a
        // pointer to a dead one.
        current = nullptr;
        parser = std::make_unique<IrcParser>(session);
        current = parser.get();
        // The session is shared by all scenarios of the file, so a nick changed in one would
        // otherwise carry over into the next.
        session.setOwnNick("me");
    };
    // Gives steps that stand before the first "scenario" line a parser to work with.
    startScenario(scenario);

    for (const Step& step : steps) {
        SCOPED_TRACE(GetParam() + ".txt:" + std::to_string(step.lineNumber));
        if (step.keyword == "scenario") {
            startScenario(step.argument);
        } else if (step.keyword == "own") {
            finishLine();
            session.setOwnNick(QByteArrayView(step.argument));
        } else if (step.keyword == "in") {
            finishLine();
            std::string bytes = unescape(step.argument);
            // The parser gets a writable buffer with a terminator, but the length passed to it
            // leaves the terminator out. A \0 in the fixture is thus part of the line and does not
            // shorten it.
            std::vector<char> buffer(bytes.begin(), bytes.end());
            buffer.push_back('\0');
            parser->handleLine(buffer.data(), bytes.size());
            gotEvents = sink.take();
            gotSent = connection.sentSince();
            inLine = step.lineNumber;
        } else if (step.keyword == "event") {
            expectedEvents.push_back(canonicalEvent(step.argument));
        } else if (step.keyword == "sent") {
            // Only escapes are undone here: quotes in a "sent" step are literal, and spaces need
            // none.
            expectedSent.push_back(unescape(step.argument));
        } else if (step.keyword == "params") {
            EXPECT_EQ(sink.lastParams(), canonicalValues(step.argument));
        } else if (step.keyword == "tags") {
            EXPECT_EQ(sink.lastTags(), canonicalEvent(step.argument));
        } else if (step.keyword == "rows") {
            EXPECT_EQ(describeRows(parser->members()), step.argument);
        } else if (step.keyword == "ownnick") {
            EXPECT_EQ(session.ownNick().toStdString(), step.argument);
        } else if (step.keyword == "status") {
            // status <channel> <entry>...: membersWithStatus, each nick after every symbol
            // of its levels, highest first.
            const std::vector<std::string> words = tokens(step.argument);
            ASSERT_FALSE(words.empty());
            std::vector<ChannelMember> out;
            parser->members().membersWithStatus(valueOf(words[0]), 0, out);
            const std::string symbols = parser->members().statusSymbols();
            std::vector<std::string> got;
            for (const ChannelMember& member : out) {
                std::string entry;
                for (std::size_t level = 0; level < symbols.size(); ++level) {
                    // Bit 0 belongs to the first symbol. With the symbols @+ a status of 3 gives
                    // @+nick and 2 gives +nick. The level is compared first, so the shift is not
                    // made for symbols beyond the last level.
                    if (level < MaxStatusLevels && (member.status & (1u << level))) {
                        entry += symbols[level];
                    }
                }
                got.push_back(entry + member.nick.toStdString());
            }
            std::vector<std::string> want;
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (words[i] != "-") {
                    want.push_back(valueOf(words[i]));
                }
            }
            EXPECT_EQ(got, want);
        } else if (step.keyword == "members" || step.keyword == "channels") {
            // members <channel> <entry>... / channels <nick> <entry>...: the queries, code
            // page 0 (the locale's, UTF-8 here); "-" for an empty result.
            const std::vector<std::string> words = tokens(step.argument);
            ASSERT_FALSE(words.empty());
            QStringList out;
            if (step.keyword == "members") {
                parser->members().membersOfChannel(valueOf(words[0]), 0, true, out);
            } else {
                parser->members().channelsOfNick(valueOf(words[0]), 0, out);
            }
            std::vector<std::string> got;
            for (const QString& entry : out) {
                got.push_back(entry.toStdString());
            }
            std::vector<std::string> want;
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (words[i] != "-") {
                    want.push_back(valueOf(words[i]));
                }
            }
            // The order counts as well, since whole lists are compared.
            EXPECT_EQ(got, want);
        } else {
            // A mistyped keyword fails the test, so the check it was meant to make is not dropped
            // silently.
            ADD_FAILURE() << "unknown keyword " << step.keyword;
        }
    }
    // The last "in" step has no later step that would trigger its comparison.
    finishLine();
    // The sink is destroyed before the connection that owns the session, so it is detached first.
    session.setEventSink(nullptr, 0);
    session.closeConnection();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ParserFixture, ::testing::ValuesIn(fixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so a
                             // file name like own-nick becomes own_nick. Two files whose names
                             // differ only in such characters would get the same test name.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
} // namespace tavlo
