// The callback table (the standard rows and how dispatch picks a row) and lines of odd
// shapes that the parser must survive.

#include "irc/irc_parser.h"
#include "irc/standard_callbacks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlo {
namespace {

/// Keeps the type and bytes of every event (copied while it is delivered).
class CopyingSink : public EventSink {
public:
    struct Copy {
        IrcEventType type;
        std::optional<std::string> raw;
        std::optional<std::string> nick, target;
    };
    void deliver(IrcEvent& event) override
    {
        Copy copy{event.type, {}, {}, {}};
        if (event.raw) {
            copy.raw = event.raw;
        }
        if (event.message && event.message->nick) {
            copy.nick = event.message->nick;
        }
        if (event.message && event.message->target) {
            copy.target = event.message->target;
        }
        events.push_back(copy);
    }
    std::vector<Copy> events;
};

/// A parser with the standard callbacks on an unconnected session.
struct ParserRig {
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    CopyingSink sink;

    ParserRig()
    {
        session.setEventSink(&sink, 65001);
        registerStandardCallbacks(parser);
    }
    ~ParserRig() { session.setEventSink(nullptr, 0); }

    void feed(std::string line)
    {
        line.push_back('\0');
        parser.handleLine(line.data(), line.size() - 1);
    }
};

TEST(StandardCallbacks, TheTableInRegistrationOrder)
{
    struct Row {
        const char* command;
        std::optional<IrcEventType> type;
    };
    using T = IrcEventType;
    const Row expected[] = {
        {"PRIVMSG", T::PrivateMessage},
        {"JOIN", T::Join},
        {"PART", T::Part},
        {"KICK", T::Kick},
        {"NICK", T::NickChange},
        {"NOTICE", T::Notice},
        {"TOPIC", T::Topic},
        {"QUIT", std::nullopt},
        {"332", T::TopicReply},
        {"PING", T::Ping},
        {"PONG", T::Pong},
        {"375", T::MotdStart},
        {"372", T::MotdLine},
        {"376", T::MotdEnd},
        {"321", T::ListStart},
        {"322", T::ListItem},
        {"323", T::ListEnd},
        {"432", T::NickErroneous},
        {"433", T::NickInUse},
        {"436", T::NickCollision},
        {"394", std::nullopt},
        {"366", T::NamesEnd},
        {"001", T::Welcome},
        {"311", T::WhoisUser},
        {"312", T::WhoisServer},
        {"313", T::WhoisOperator},
        {"317", T::WhoisIdle},
        {"318", T::WhoisEnd},
        {"319", T::WhoisChannels},
        {"378", T::WhoisHost},
        {"442", T::NotOnChannel},
        {"ERROR", T::ServerError},
    };
    const auto& table = standardCallbacks();
    ASSERT_EQ(std::size(expected), table.size());
    ParserRig rig;
    EXPECT_EQ(rig.parser.callbackCount(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].command);
        EXPECT_STREQ(table[i].command, expected[i].command);
        EXPECT_EQ(table[i].producesEvent, expected[i].type.has_value());
        // What the registered callback really delivers, called directly.
        rig.sink.events.clear();
        IrcMessage message;
        message.nick = "srv";
        EXPECT_EQ(rig.parser.dispatchCommand(expected[i].command, "me :text", message), 1);
        if (expected[i].type) {
            ASSERT_EQ(rig.sink.events.size(), 1u);
            EXPECT_EQ(rig.sink.events[0].type, *expected[i].type);
            EXPECT_EQ(rig.sink.events[0].raw, "me :text");
            EXPECT_EQ(rig.sink.events[0].nick, "srv");
        } else {
            EXPECT_TRUE(rig.sink.events.empty());
        }
    }
}

TEST(CallbackTable, TheFirstMatchingRowWinsByteForByte)
{
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    std::vector<std::string> calls;
    {
        std::string temporary = "CMD";
        parser.registerCallback(
            temporary, [&](const char* params, const IrcMessage&, IrcSession& s) {
                EXPECT_EQ(&s, &session);
                calls.push_back(std::string("first:") + (params ? params : "(none)"));
                return 7;
            });
        temporary = "overwritten"; // the table keeps its own copy of the name
    }
    parser.registerCallback("CMD", [&](const char*, const IrcMessage&, IrcSession&) {
        calls.push_back("second");
        return 0;
    });
    parser.registerCallback("CMD2", [&](const char*, const IrcMessage&, IrcSession&) {
        calls.push_back("cmd2");
        return 0;
    });
    parser.registerCallback("EMPTY", nullptr);

    struct Case {
        const char* command;
        const char* params;
        int result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"CMD", "a b", 1, {"first:a b"}},
        {"CMD", nullptr, 1, {"first:(none)"}},
        {"CMD2", "x", 1, {"cmd2"}},
        {"cmd", "x", 0, {}},
        {"CM", "x", 0, {}},
        {"CMD ", "x", 0, {}},
        {"", "x", 0, {}},
        {"EMPTY", "x", 1, {}},
    };
    const IrcMessage none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        calls.clear();
        EXPECT_EQ(parser.dispatchCommand(c.command, c.params, none), c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(Parser, SurvivesLinesOfAnyShape)
{
    std::string allBytes;
    for (int b = 1; b < 256; ++b) {
        allBytes.push_back(static_cast<char>(b));
    }
    std::string manyNames;
    for (int i = 0; i < 400; ++i) {
        manyNames += (i % 3 == 0 ? "@" : i % 3 == 1 ? "+" : "") + std::to_string(i) + ' ';
    }
    struct Case {
        const char* name;
        std::string line;
        std::size_t events;
        std::size_t rows; // after the 353 every case starts with
    };
    const Case cases[] = {
        {"500 spaces", std::string(500, ' '), 0, 1},
        {"a colon and 500 spaces", ":" + std::string(500, ' '), 0, 1},
        {"MODE with more o than arguments", ":o!u@h MODE #c +oooooooooo a", 1, 1},
        {"MODE with only signs", ":o!u@h MODE #c +-+-+- a", 1, 1},
        {"MODE with an empty mode string", ":o!u@h MODE #c  a", 1, 1},
        {"MODE with spaces for arguments", ":o!u@h MODE #c +ov" + std::string(50, ' '), 1, 1},
        {"only a prefix", ":nick!user@host", 0, 1},
        {"a NUL after the colon", std::string(":\0 PRIVMSG #c :x", 16), 0, 1},
        {"a NUL inside the text", std::string(":n!u@h PRIVMSG #c :a\0b", 22), 1, 1},
        {"every byte", allBytes, 0, 1},
        {"every byte as a text", ":n!u@h PRIVMSG #c :" + allBytes, 1, 1},
        {"a long names reply", ":s 353 me = #c :" + manyNames, 0, 401},
        {"a names reply of spaces", ":s 353 me = #c :" + std::string(300, ' '), 0, 1},
        {"a names reply of prefixes", ":s 353 me = #c :@ + @+ +@ @@ ++", 0, 1},
        {"353 of only #", ":s 353 #", 0, 1},
        {"353 ending in space-colon", ":s 353 me = #c :", 0, 1},
        {"JOIN of only a colon", ":n!u@h JOIN :", 1, 1},
        {"KICK of only spaces", ":n!u@h KICK    ", 1, 1},
        {"PART of only a colon", ":n!u@h PART :", 1, 1},
        {"NICK to a colon", ":a!u@h NICK ::", 1, 1},
        {"QUIT of the listed nick", ":a!u@h QUIT", 1, 0},
        {"a long line", ":n!u@h PRIVMSG #c :" + std::string(1000, 'x'), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRig rig;
        rig.feed(":s 353 me = #c :a");
        rig.sink.events.clear();
        rig.feed(c.line);
        EXPECT_EQ(rig.sink.events.size(), c.events);
        EXPECT_EQ(rig.parser.members().size(), c.rows);
    }
}

TEST(Parser, PrivmsgPartsPointIntoTheLine)
{
    // The edge case of the prefix: three parts, the target and the text, all in place.
    std::string line = ":nick!user@host PRIVMSG #chan :hi there";
    line.push_back('\0');
    const char* begin = line.data();
    const char* end = begin + line.size();
    const IrcMessage* seen = nullptr;
    bool inside = true;
    TrafficCounters counters;
    IrcSession session(counters);
    IrcParser parser(session);
    parser.registerCallback("PRIVMSG", [&](const char* params, const IrcMessage& m, IrcSession&) {
        seen = &m;
        for (const char* p : {params, m.nick, m.user, m.host, m.target}) {
            inside = inside && p >= begin && p < end;
        }
        EXPECT_STREQ(m.nick, "nick");
        EXPECT_STREQ(m.user, "user");
        EXPECT_STREQ(m.host, "host");
        EXPECT_STREQ(m.target, "#chan");
        EXPECT_STREQ(params, ":hi there");
        return 0;
    });
    parser.handleLine(line.data(), line.size() - 1);
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(inside);
}

} // namespace
} // namespace tavlo
