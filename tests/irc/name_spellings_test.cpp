// A channel or nick goes back to the server in the bytes it came in, whatever the entry's
// code page makes of its characters; and the names of a NAMES reply read UTF-8 first.

#include "irc/irc_parser.h"
#include "irc/name_spellings.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

// The tests here read the state of the session and the parser after the lines went in, so the
// events themselves can be dropped.
class NullSink : public EventSink {
public:
    void deliver(IrcEvent&) override {}
};

// The order of the members matters: the session is built from the counters and the parser from the
// session, and members are constructed in the order they are declared.
struct Rig {
    TrafficCounters counters;
    IrcSession session{counters};
    IrcParser parser{session};
    NullSink sink;

    // The own nick is "me", which is what makes the `:me!u@h JOIN` lines in the cases own joins.
    Rig(std::uint32_t codePage, std::uint32_t fallback)
    {
        session.setEventSink(&sink, codePage);
        session.setFallbackCodePage(fallback);
        session.setOwnNick("me");
        parser.resetServerSupport();
    }
    // The sink is declared last and so destroyed first. Detaching it in the destructor's body,
    // which runs before any member goes, keeps the session from pointing at a dead sink.
    ~Rig() { session.setEventSink(nullptr, 0); }

    // Takes the line by value because `handleLine` is given a writable pointer. The added NUL lies
    // just past the length that is passed on.
    void feed(std::string line)
    {
        line.push_back('\0');
        parser.handleLine(line.data(), line.size() - 1);
    }
};

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The bytes a server or a client on that code page would use for the text; together with `utf8` it
// builds both the lines fed in and the bytes expected back.
std::string cp(const QString& text, std::uint32_t page)
{
    return codepage::fromWide(text, page).toStdString();
}

// The names must differ between the encodings, or a wrong choice would not show: `Channel` is 6
// bytes in CP1251 and 11 in UTF-8.
const QString Channel = QStringLiteral("#канал");
const QString Nick = QStringLiteral("Дима");
const QString Latin = QStringLiteral("Jürgen");

TEST(NameSpellings, NamesGoBackInTheBytesTheyCameIn)
{
    struct Case {
        const char* what;
        std::uint32_t codePage;
        std::uint32_t fallback;
        std::vector<std::string> lines; ///< what the server sent
        QString name;                   ///< the name the window sends to
        std::string expected;           ///< the bytes it goes out in
    };
    // Later bytes replace earlier ones for the same name, and a name never noted falls back to the
    // entry's code page. The last case relies on that: the channel appears only inside a message
    // text, so it must come out in CP1251 although its UTF-8 bytes went by. The folded case looks
    // up "#dev" and expects the capital D the server sent.
    const Case cases[] = {
        {"own join of a UTF-8 channel, entry on CP1251",
         1251,
         1252,
         {":me!u@h JOIN :" + utf8(Channel)},
         Channel,
         utf8(Channel)},
        {"own join of a CP1251 channel, entry on CP1251",
         1251,
         1252,
         {":me!u@h JOIN :" + cp(Channel, 1251)},
         Channel,
         cp(Channel, 1251)},
        {"the channel came in UTF-8, then in CP1251: the later bytes",
         1251,
         1252,
         {":me!u@h JOIN :" + utf8(Channel), ":me!u@h JOIN :" + cp(Channel, 1251)},
         Channel,
         cp(Channel, 1251)},
        {"a never seen name takes the code page", 1251, 1252, {}, Channel, cp(Channel, 1251)},
        {"a private message from a UTF-8 nick",
         1251,
         1252,
         {":" + utf8(Nick) + "!u@h PRIVMSG me :привет"},
         Nick,
         utf8(Nick)},
        {"a UTF-8 nick in a NAMES reply, after its status",
         1251,
         1252,
         {":srv 353 me = #room :me @" + utf8(Nick) + " +bob"},
         Nick,
         utf8(Nick)},
        {"a UTF-8 channel in an invitation",
         1251,
         1252,
         {":bob!u@h INVITE me :" + utf8(Channel)},
         Channel,
         utf8(Channel)},
        {"a UTF-8 channel in a list reply",
         1251,
         1252,
         {":srv 322 me " + utf8(Channel) + " 4 :topic"},
         Channel,
         utf8(Channel)},
        {"a rename to a UTF-8 nick",
         1251,
         1252,
         {":bob!u@h NICK :" + utf8(Nick)},
         Nick,
         utf8(Nick)},
        {"the folded name finds the bytes",
         1251,
         1252,
         {":me!u@h JOIN :#Dev" + utf8(Nick)},
         QStringLiteral("#dev") + Nick,
         "#Dev" + utf8(Nick)},
        {"entry on UTF-8: an ISO-8859-2 nick read with the fallback",
         65001,
         28592,
         {":" + cp(Latin, 28592) + "!u@h PRIVMSG me :hallo"},
         Latin,
         cp(Latin, 28592)},
        {"entry on UTF-8: a UTF-8 nick",
         65001,
         28592,
         {":" + utf8(Latin) + "!u@h PRIVMSG me :hi"},
         Latin,
         utf8(Latin)},
        {"entry on UTF-8: the nick later in UTF-8",
         65001,
         28592,
         {":" + cp(Latin, 28592) + "!u@h PRIVMSG me :a", ":" + utf8(Latin) + "!u@h PRIVMSG me :b"},
         Latin,
         utf8(Latin)},
        {"a text that starts like a channel is not a name",
         1251,
         1252,
         {":bob!u@h PRIVMSG me :" + utf8(Channel) + " is good"},
         Channel,
         cp(Channel, 1251)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for every case, so that no spelling noted in one can answer for the next.
        Rig rig(c.codePage, c.fallback);
        for (const std::string& line : c.lines) {
            rig.feed(line);
        }
        EXPECT_EQ(rig.session.nameBytes(c.name).toStdString(), c.expected);
    }
}

TEST(NameSpellings, AsciiNamesAreKeptNowhereAndTheListStaysBounded)
{
    NameSpellings spellings;
    const EventTextDecoder decode(1251);
    // An ASCII name has the same bytes in UTF-8 and in CP1251, so there is nothing to remember
    // about it.
    spellings.note("#plain", decode, CaseMapping::Rfc1459);
    EXPECT_EQ(spellings.size(), 0);
    // A server that sends ever new UTF-8 names cannot make the list grow without end.
    for (int i = 0; i < 3 * NameSpellings::MaxNames; ++i) {
        // The number makes every name a new one, such as "#7#канал", and the Cyrillic part keeps
        // it from being skipped as plain ASCII.
        const QByteArray name = "#" + QByteArray::number(i) + utf8(Channel).c_str();
        spellings.note(name, decode, CaseMapping::Rfc1459);
        // Checked after each name, so the limit holds all the way through and not just at the end.
        // The next check shows that making room never costs the name just noted.
        ASSERT_LE(spellings.size(), NameSpellings::MaxNames);
        ASSERT_EQ(spellings.receivedBytes(QString::fromUtf8(name), CaseMapping::Rfc1459), name);
    }
}

TEST(NameSpellings, NamesRepliesReadUtf8First)
{
    struct Case {
        const char* what;
        std::uint32_t codePage;
        std::string nickBytes;
        QString shown;
    };
    const Case cases[] = {
        {"UTF-8 on an entry on CP1251", 1251, utf8(Nick), Nick},
        {"CP1251 on an entry on CP1251", 1251, cp(Nick, 1251), Nick},
        {"CP1251 on an entry on UTF-8 with the fallback CP1251", 65001, cp(Nick, 1251), Nick},
        {"UTF-8 on an entry on UTF-8", 65001, utf8(Nick), Nick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fallback is CP1251 in all cases; it matters in the one where the entry is on UTF-8
        // and the nick's bytes are not.
        Rig rig(c.codePage, 1251);
        rig.feed(":srv 353 me = #room :me +" + c.nickBytes);
        QStringList members;
        rig.parser.members().membersOfChannel("#room", c.codePage, true, members);
        // The status sign from the reply stands before the decoded nick, so the sign must not be
        // taken for a part of the name's bytes.
        EXPECT_EQ(members, QStringList({QStringLiteral("me"), QLatin1Char('+') + c.shown}));
        QStringList channels;
        // The way back, from nick to channels, is asked with the raw bytes as they were received,
        // without the status sign.
        rig.parser.members().channelsOfNick(c.nickBytes, c.codePage, channels);
        EXPECT_EQ(channels, QStringList{QStringLiteral("#room")});
    }
}

} // namespace
} // namespace tavlo
