// The command rows (what each command delivers and how a row is found) and lines of odd
// shapes that the parser must survive.

#include "irc/irc_parser.h"
#include "irc/server_commands.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

/// Keeps the type and texts of every event.
class CopyingSink : public EventSink {
public:
    // Owns its strings, so a copy stays valid after the event is gone. An empty optional means the
    // event had no such part.
    struct Copy {
        IrcEventType type;
        std::optional<std::string> raw; ///< the status text, or else the line's text
        std::optional<std::string> nick, target;
        std::optional<NameRules> rules;
        QStringList channels;
    };
    void deliver(IrcEvent& event) override
    {
        // The status text wins over the line's text when an event has both, so `raw` alone does
        // not tell which of the two it came from; the tests look at `type` for that.
        Copy copy{event.type, {}, {}, {}, event.nameRules, event.channels};
        if (event.rawText) {
            copy.raw = event.rawText->toStdString();
        } else if (!event.text.isEmpty()) {
            copy.raw = event.text.toStdString();
        }
        // Null, not empty, stands for a line without a source. Several tests compare `nick` with
        // `std::nullopt` and depend on this difference.
        if (!event.sourceNickBytes().isNull()) {
            copy.nick = event.sourceNickBytes().toStdString();
        }
        if (!event.target.isEmpty()) {
            copy.target = event.target.toStdString();
        }
        events.push_back(copy);
    }
    std::vector<Copy> events;
};

/// A parser on an unconnected session.
struct ParserRig {
    // Declared in the order of construction, each built from the one before; the sink comes last,
    // and the destructor detaches it before it is destroyed.
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    CopyingSink sink;

    ParserRig() { session.setEventSink(&sink, 65001); }
    ~ParserRig() { session.setEventSink(nullptr, 0); }

    // The length goes along with the pointer, so a NUL inside `line` is handed to the parser as
    // part of the line. The NUL cases further down need that.
    void feed(std::string line)
    {
        line.push_back('\0');
        parser.handleLine(line.data(), line.size() - 1);
    }
};

// Every row is fed twice, once without and once with a source, because the source decides whether
// the row's own work runs.
TEST(CommandRows, EveryCommandAndWhatItDelivers)
{
    // ByWork: a claimed row whose work delivers the row's event itself.
    enum Kind { Event, Claimed, Unclaimed, ByWork };
    // `type` is compared only for the kinds `Event` and `ByWork`; the other rows leave it at its
    // default.
    struct Row {
        const char* command;
        Kind kind;
        IrcEventType type = IrcEventType::StatusText;
    };
    using T = IrcEventType;
    // Compared with `commandRows()` index by index, so a new command needs its line at the same
    // place in both tables. The order is ascending by bytes, digits before letters.
    const Row expected[] = {
        {"001", Event, T::Welcome},
        {"005", Unclaimed},
        {"301", Event, T::AwayReply},
        {"311", Event, T::WhoisUser},
        {"312", Event, T::WhoisServer},
        {"313", Event, T::WhoisOperator},
        {"317", Event, T::WhoisIdle},
        {"318", Event, T::WhoisEnd},
        {"319", Event, T::WhoisChannels},
        {"321", Event, T::ListStart},
        {"322", Event, T::ListItem},
        {"323", Event, T::ListEnd},
        {"330", Event, T::WhoisAccount},
        {"332", Event, T::TopicReply},
        {"353", Unclaimed},
        {"366", Event, T::NamesEnd},
        {"372", Event, T::MotdLine},
        {"375", Event, T::MotdStart},
        {"376", Event, T::MotdEnd},
        {"378", Event, T::WhoisHost},
        {"394", Claimed},
        {"421", Unclaimed},
        {"432", Event, T::NickErroneous},
        {"433", Event, T::NickInUse},
        {"436", Event, T::NickCollision},
        {"442", Event, T::NotOnChannel},
        {"730", ByWork, T::MonitorStatus},
        {"731", ByWork, T::MonitorStatus},
        {"900", Claimed},
        {"902", Claimed},
        {"903", Claimed},
        {"904", Claimed},
        {"905", Claimed},
        {"906", Claimed},
        {"907", Claimed},
        {"908", Claimed},
        {"ACCOUNT", Event, T::AccountChange},
        {"ACK", Event, T::LabelAck},
        {"AUTHENTICATE", Claimed},
        {"AWAY", Event, T::Away},
        {"BATCH", Event, T::Batch},
        {"CAP", Claimed},
        {"CHGHOST", Event, T::HostChange},
        {"ERROR", Event, T::ServerError},
        {"FAIL", ByWork, T::StandardReply},
        {"INVITE", Event, T::Invite},
        {"JOIN", Event, T::Join},
        {"KICK", Event, T::Kick},
        {"MODE", Unclaimed},
        {"NICK", Event, T::NickChange},
        {"NOTE", ByWork, T::StandardReply},
        {"NOTICE", Event, T::Notice},
        {"PART", Event, T::Part},
        {"PING", Event, T::Ping},
        {"PONG", Event, T::Pong},
        {"PRIVMSG", Event, T::PrivateMessage},
        {"QUIT", Claimed},
        {"SETNAME", Event, T::RealNameChange},
        {"TAGMSG", Claimed},
        {"TOPIC", Event, T::Topic},
        {"WARN", ByWork, T::StandardReply},
    };
    const std::span<const CommandRow> rows = commandRows();
    // An assertion that stops the test, because the loop indexes `expected` by the positions of
    // `rows`.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& want = expected[i];
        SCOPED_TRACE(want.command);
        EXPECT_EQ(rows[i].command, want.command);
        // Compares addresses: the look-up must return the row in the table itself, not an equal
        // one elsewhere.
        EXPECT_EQ(findCommandRow(want.command), &rows[i]);
        // `ByWork` exists only in this test. In the table such a row is marked as claimed, and the
        // difference shows in the events it delivers.
        const Delivery delivery = want.kind == Event ? Delivery::Event
                                  : want.kind == Claimed || want.kind == ByWork
                                      ? Delivery::Claimed
                                      : Delivery::Unclaimed;
        EXPECT_EQ(rows[i].delivery, delivery);
        // A line without a source skips the rows' work (PING's answer excepted): what the
        // row delivers shows as it is, the parameter text unchanged.
        ParserRig rig;
        rig.feed(std::string(want.command) + " me :text");
        // PING is left out here and so ends in the last branch: without a source it must deliver
        // nothing.
        if (want.kind == Event && want.type != T::Ping) {
            ASSERT_EQ(rig.sink.events.size(), 1u);
            EXPECT_EQ(rig.sink.events[0].type, want.type);
            EXPECT_EQ(rig.sink.events[0].raw, "me :text");
            EXPECT_EQ(rig.sink.events[0].nick, std::nullopt);
        } else if (want.kind == ByWork && rows[i].workWithoutSource) {
            // With `workWithoutSource` set the work runs for a bare line too, so its event has to
            // be there. A `ByWork` row without the flag goes to the branch below and must stay
            // silent.
            ASSERT_EQ(rig.sink.events.size(), 1u);
            EXPECT_EQ(rig.sink.events[0].type, want.type);
        } else {
            EXPECT_TRUE(rig.sink.events.empty());
        }
        // With a source, a claimed row shows nothing more than its work's events, and an
        // event row delivers its own type last.
        rig.sink.events.clear();
        rig.feed(":srv " + std::string(want.command) + " me me :text");
        // Unclaimed rows meet neither branch, so what they show for a line with a source is not
        // checked here.
        if (want.kind == Claimed) {
            EXPECT_TRUE(rig.sink.events.empty());
        } else if (want.kind == Event || want.kind == ByWork) {
            ASSERT_FALSE(rig.sink.events.empty());
            // The last event is taken because a row's work may deliver others before it. The
            // source has no "!", so the whole of "srv" counts as the nick.
            EXPECT_EQ(rig.sink.events.back().type, want.type);
            EXPECT_EQ(rig.sink.events.back().nick, "srv");
        }
    }
}

TEST(CommandRows, TheLookUpComparesByteForByte)
{
    // Near misses on every side: other case, one letter short, one too many, a trailing blank,
    // nothing at all, and numerics of two and four digits. A look-up that matched only a prefix
    // would let some of them through.
    for (const char* name :
         {"privmsg", "PRIVMS", "PRIVMSGX", "PRIVMSG ", "", "00", "0010", "ZZZZ", "\x01"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findCommandRow(name), nullptr);
    }
    ASSERT_NE(findCommandRow("PRIVMSG"), nullptr);
    EXPECT_EQ(findCommandRow("PRIVMSG")->type, IrcEventType::PrivateMessage);
}

TEST(CommandRows, AnUnknownCommandIsShownOnlyWithASource)
{
    ParserRig rig;
    rig.feed("WALLOPS :no source");
    EXPECT_TRUE(rig.sink.events.empty());
    // The same unknown command with a source becomes a status line: the text without its colon and
    // without the command's name, and with no nick although the line had a source.
    rig.feed(":srv WALLOPS :from the server");
    ASSERT_EQ(rig.sink.events.size(), 1u);
    EXPECT_EQ(rig.sink.events[0].type, IrcEventType::StatusText);
    EXPECT_EQ(rig.sink.events[0].raw, "from the server");
    EXPECT_EQ(rig.sink.events[0].nick, std::nullopt);
}

TEST(Parser, SurvivesLinesOfAnyShape)
{
    std::string allBytes;
    // Starts at 1, because NUL has cases of its own below. The line therefore begins with a
    // control byte and has no source, which is why it gives no event when it is fed as it is.
    for (int b = 1; b < 256; ++b) {
        allBytes.push_back(static_cast<char>(b));
    }
    std::string manyNames;
    // The names run "@0", "+1", "2", "@3" and so on. All 400 differ once the sign is taken off,
    // and with the nick "a" from the opening reply that makes the 401 rows expected below.
    for (int i = 0; i < 400; ++i) {
        manyNames += (i % 3 == 0 ? "@" : i % 3 == 1 ? "+" : "") + std::to_string(i) + ' ';
    }
    struct Case {
        const char* name;
        std::string line;
        std::size_t events;
        std::size_t rows; // after the 353 every case starts with
    };
    // The two lines with a NUL give their length, 16 and 22, because a string built from the bare
    // literal would end at the NUL. Editing their text means counting again. QUIT of the listed
    // nick delivers one event and empties the table, while the QUIT row in the test above is
    // claimed and shows nothing for a source that is in no channel. NICK to a colon still leaves
    // one row, so an odd new name does not lose the member.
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
        {"a long names reply", ":s 353 me = #c :" + manyNames, 1, 401},
        {"a names reply of spaces", ":s 353 me = #c :" + std::string(300, ' '), 1, 1},
        {"a names reply of prefixes", ":s 353 me = #c :@ + @+ +@ @@ ++", 1, 1},
        {"353 of only #", ":s 353 #", 0, 1},
        {"353 ending in space-colon", ":s 353 me = #c :", 0, 1},
        {"JOIN of only a colon", ":n!u@h JOIN :", 1, 1},
        {"KICK of only spaces", ":n!u@h KICK    ", 1, 1},
        {"PART of only a colon", ":n!u@h PART :", 1, 1},
        {"NICK to a colon", ":a!u@h NICK ::", 1, 1},
        {"QUIT of the listed nick", ":a!u@h QUIT", 1, 0},
        {"a long line", ":n!u@h PRIVMSG #c :" + std::string(1000, 'x'), 1, 1},
        {"only tags", "@a=1;b", 0, 1},
        {"tags of backslashes", "@a=" + std::string(500, '\\'), 0, 1},
        {"tags and spaces", "@a=1" + std::string(100, ' '), 0, 1},
        {"tags, then a message", "@a=\\;;=;b= :n!u@h PRIVMSG #c :x", 1, 1},
        {"tags, then a bare PING", "@a PING :x", 0, 1},
        {"an @ alone before a message", "@ :n!u@h PRIVMSG #c :x", 1, 1},
        {"8 KB of tags before a message",
         "@" + std::string(MaxTagBytes - 1, 'k') + " :n!u@h PRIVMSG #c :x", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRig rig;
        // Puts one nick into the table, so that a row lost to a malformed line shows as well as
        // one wrongly added.
        rig.feed(":s 353 me = #c :a");
        // The names reply delivers an event too, which must not be counted with those of the case.
        rig.sink.events.clear();
        rig.feed(c.line);
        EXPECT_EQ(rig.sink.events.size(), c.events);
        EXPECT_EQ(rig.parser.members().size(), c.rows);
    }
}

TEST(Parser, AnEventOwnsWhatItCarries)
{
    // The line's buffer is overwritten after the delivery: the event kept its own copies.
    std::string line = "@msgid=a\\sb;+typing :nick!user@host PRIVMSG #chan :hi there";
    IrcEvent kept;
    // Copies the event during the delivery, which is the moment the test is about: what it holds
    // afterwards must not refer to the line.
    struct Keeper : EventSink {
        IrcEvent* into;
        void deliver(IrcEvent& event) override { *into = event; }
    } keeper;
    keeper.into = &kept;
    TrafficCounters counters;
    IrcSession session(counters);
    session.setEventSink(&keeper, 65001);
    IrcParser parser(session);
    // Nothing is appended here, unlike in the rig: a `std::string` already keeps a NUL behind its
    // last character, outside the length passed on.
    parser.handleLine(line.data(), line.size());
    // Any view into the buffer that was left in the kept event would now read as a run of X, and
    // the comparisons below would fail.
    std::fill(line.begin(), line.end(), 'X');
    session.setEventSink(nullptr, 0);

    EXPECT_EQ(kept.type, IrcEventType::PrivateMessage);
    EXPECT_EQ(kept.nick, QStringLiteral("nick"));
    EXPECT_EQ(kept.sourceNickBytes(), QByteArray("nick"));
    EXPECT_EQ(kept.user, QStringLiteral("user"));
    EXPECT_EQ(kept.host, QStringLiteral("host"));
    EXPECT_EQ(kept.target, QStringLiteral("#chan"));
    // `text` keeps the colon of the last parameter, while `params` has it taken off and `trailing`
    // records that it was there.
    EXPECT_EQ(kept.text, QStringLiteral(":hi there"));
    EXPECT_EQ(kept.params, (QStringList{QStringLiteral("#chan"), QStringLiteral("hi there")}));
    EXPECT_TRUE(kept.trailing);
    ASSERT_EQ(kept.tags.size(), 2);
    EXPECT_EQ(kept.tags[0].key, QStringLiteral("msgid"));
    // In a tag value `\s` stands for a space, so the `a\sb` of the line arrives as "a b".
    EXPECT_EQ(kept.tags[0].value, QStringLiteral("a b"));
    EXPECT_EQ(kept.tags[1].key, QStringLiteral("+typing"));
    // A message is not a status line, so the optional is unset rather than empty.
    EXPECT_FALSE(kept.rawText.has_value());
}

TEST(Parser, Utf8OnlySendsUtf8FromThenOnWithOneLine)
{
    struct Case {
        const char* name;
        std::uint32_t codePage, fallback;
        const char* support;
        std::uint32_t codePageAfter, fallbackAfter;
        int lines;
    };
    // In the first case the pair 1251 and 1252 becomes 65001 and 1251: the old page moves into the
    // fallback's place and the old fallback is given up. Only the exact token without a minus does
    // this, and an entry already on UTF-8 keeps its fallback.
    const Case cases[] = {
        {"a CP1251 entry switches, its page kept for what is not UTF-8", 1251, 1252,
         ":s 005 me UTF8ONLY :are supported", 65001, 1251, 1},
        {"an entry on UTF-8 has nothing to switch", 65001, 1252,
         ":s 005 me UTF8ONLY :are supported", 65001, 1252, 0},
        {"a server that names it not changes nothing", 1251, 1252,
         ":s 005 me NICKLEN=9 :are supported", 1251, 1252, 0},
        {"-UTF8ONLY changes nothing", 1251, 1252, ":s 005 me -UTF8ONLY :are supported", 1251, 1252,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParserRig rig;
        // The rig starts on UTF-8, so the case's pages have to be set before the first reply is
        // fed.
        rig.session.setCodePage(c.codePage);
        rig.session.setFallbackCodePage(c.fallback);
        rig.feed(c.support);
        rig.feed(c.support); // a second 005 says it again: still one line
        // Read after both replies. A switch carried out twice would move 65001 into the fallback
        // as well, and the check on the next line would show it.
        EXPECT_EQ(rig.session.codePage(), c.codePageAfter);
        EXPECT_EQ(rig.session.fallbackCodePage(), c.fallbackAfter);
        int lines = 0;
        for (const CopyingSink::Copy& event : rig.sink.events) {
            // Counts by type, since the 005 lines may deliver other events of their own.
            lines += event.type == IrcEventType::SendingUtf8 ? 1 : 0;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(Parser, TheCaseMappingGoesWithItsReplyAndIsResetPerConnection)
{
    ParserRig rig;
    // Gives an unset optional both when there was no event and when the last one had no rules. The
    // checks below assert that it is set before they read through it.
    const auto lastRules = [&] {
        return rig.sink.events.empty() ? std::optional<NameRules>() : rig.sink.events.back().rules;
    };
    rig.feed(":s 005 me CASEMAPPING=ascii NICKLEN=12 :are supported");
    ASSERT_TRUE(lastRules());
    EXPECT_EQ(lastRules()->caseMapping, CaseMapping::Ascii);
    EXPECT_EQ(lastRules()->nickLength, 12u);
    EXPECT_EQ(rig.session.caseMapping(), CaseMapping::Rfc1459)
        << "the window sets it when it handles the reply";
    rig.feed(":a!u@h PRIVMSG #c :hi");
    EXPECT_FALSE(lastRules()) << "only the reply carries them";
    rig.parser.resetServerSupport();
    // This reply names neither a case mapping nor a nick length, so the ascii and the 12 of the
    // first connection would show here if the reset had left them behind.
    rig.feed(":s 005 me NETWORK=x :are supported");
    ASSERT_TRUE(lastRules());
    EXPECT_EQ(*lastRules(), NameRules{}) << "a new connection starts from the defaults";
}

TEST(Parser, ANickChangeCarriesTheNicksChannelsAsOfItsLine)
{
    // The window handles the change later, when the table may hold later lines' news.
    ParserRig rig;
    // After the two names replies bob is in both channels and x only in #two. The first rename
    // must therefore carry #one and #two, and the second only #two. The PART between them takes
    // robert out of #one, so the table has changed by the time the events are read.
    for (const char* line :
         {":s 353 me = #one :bob me", ":s 353 me = #two :@bob x", ":bob!u@h NICK :robert",
          ":robert!u@h PART #one", ":x!u@h NICK robert2"}) {
        rig.feed(line);
    }
    // Collected only after every line was fed: the first list must still name #one although its
    // nick has left it since.
    std::vector<QStringList> seen;
    for (const CopyingSink::Copy& event : rig.sink.events) {
        if (event.type == IrcEventType::NickChange) {
            seen.push_back(event.channels);
        }
    }
    EXPECT_EQ(seen, (std::vector<QStringList>{{u"#one"_s, u"#two"_s}, {u"#two"_s}}));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

/// Keeps whole events.
class KeepingSink : public EventSink {
public:
    // Copies the event whole, because the test below compares `command` and `params`, which
    // `CopyingSink` does not keep.
    void deliver(IrcEvent& event) override { events.push_back(event); }
    std::vector<IrcEvent> events;
};

TEST(Parser, ANumericNoRowKnowsCarriesItsNumberAndParameters)
{
    struct Case {
        const char* line;
        const char* command; ///< empty: none carried
        QStringList params;
        const char* raw; ///< the status text, as before
    };
    // In the 333 line `params` begins with "me", the receiver of the numeric, while the status
    // text leaves it out. In the 265 line the text after the colon is one parameter, blanks and
    // comma included. The last two lines still give a status event, but with no command and no
    // parameters.
    const Case cases[] = {
        {":srv 333 me #c pal!~p@h 1798214797", "333",
         QStringList{"me", "#c", "pal!~p@h", "1798214797"}, "#c pal!~p@h 1798214797"},
        {":srv 265 me 2 4 :Current local users 2, max 4", "265",
         QStringList{"me", "2", "4", "Current local users 2, max 4"},
         "2 4 Current local users 2, max 4"},
        {":srv 329 me #c :1798214797", "329", QStringList{"me", "#c", "1798214797"},
         "#c 1798214797"},
        // Rows with work of their own, and words that are no number, carry nothing new.
        {":srv 005 me CHANTYPES=# :are supported", "", {}, "CHANTYPES=# are supported"},
        {":srv FOO me :bar", "", {}, "bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TrafficCounters counters;
        IrcSession session{counters};
        IrcParser parser{session};
        KeepingSink sink;
        session.setEventSink(&sink, 65001);
        std::string line = c.line;
        line.push_back('\0');
        parser.handleLine(line.data(), line.size() - 1);
        // Detached before the assertion below, which leaves the test at once when it fails; the
        // sink, declared after the session, is destroyed before it.
        session.setEventSink(nullptr, 0);
        ASSERT_EQ(sink.events.size(), 1u);
        const IrcEvent& event = sink.events[0];
        EXPECT_EQ(event.type, IrcEventType::StatusText);
        // `command` is compared as text, so an event that carries none must give an empty string
        // here.
        EXPECT_EQ(event.command.toStdString(), c.command);
        EXPECT_EQ(event.params.toList(), c.params);
        ASSERT_TRUE(event.rawText.has_value());
        EXPECT_EQ(event.rawText->toStdString(), c.raw);
    }
}

} // namespace
} // namespace tavlo
