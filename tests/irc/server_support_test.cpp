// What the parser keeps from the server's 005 replies: the status symbols of names with their
// modes, and the channel types.

#include "irc/server_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavlo {
namespace {

TEST(ServerSupport, ReadsPrefixAndChannelTypesFromSupportReplies)
{
    struct Case {
        const char* what;
        std::vector<const char*> replies; // the parameters of each 005, in order
        const char* modes;
        const char* symbols;
        const char* channelTypes;
    };
    // The first word of a reply is skipped as the own nick, and reading stops at the text after "
    // :". PREFIX pairs modes and symbols by position: (ohv)@%+ makes o @, h % and v +. If the
    // halves differ in length, as in (qo)@, the whole token is ignored and the defaults stay. An
    // empty value is different from a negated token: "PREFIX=" leaves no symbols, "-PREFIX" brings
    // back ov and @+.
    const Case cases[] = {
        {"nothing announced", {}, "ov", "@+", "#&"},
        {"ngircd 26",
         {"tavlo RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii PREFIX=(qaohv)~&@%+ "
          "CHANTYPES=#&+ CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:10 :are supported on "
          "this server",
          "tavlo CHANNELLEN=50 NICKLEN=9 TOPICLEN=490 :are supported on this server"},
         "qaohv",
         "~&@%+",
         "#&+"},
        {"inspircd 3",
         {"alice AWAYLEN=200 CASEMAPPING=rfc1459 CHANTYPES=# ELIST=CMNTU :are supported by this "
          "server",
          "alice MAXTARGETS=20 PREFIX=(ohv)@%+ STATUSMSG=@%+ :are supported by this server"},
         "ohv",
         "@%+",
         "#"},
        {"the own nick is no token", {"PREFIX=(q)~ CHANTYPES=! :x"}, "ov", "@+", "!"},
        {"the trailing text is no token", {"me :PREFIX=(q)~ CHANTYPES=!"}, "ov", "@+", "#&"},
        {"halves that do not pair up", {"me PREFIX=(qo)@ :x"}, "ov", "@+", "#&"},
        {"no parenthesis", {"me PREFIX=ov@+ PREFIX=(ov@+ :x"}, "ov", "@+", "#&"},
        {"empty values: none at all", {"me PREFIX= CHANTYPES= :x"}, "", "", ""},
        {"negation restores the default",
         {"me PREFIX=(qaohv)~&@%+ CHANTYPES=#", "me -PREFIX -CHANTYPES :x"},
         "ov",
         "@+",
         "#&"},
        {"the later reply wins", {"me CHANTYPES=#", "me CHANTYPES=#&+"}, "ov", "@+", "#&+"},
        {"names are exact", {"me prefix=(q)~ CHANTYPESX=! :x"}, "ov", "@+", "#&"},
        {"empty and odd words", {"", " ", "me  = - :", "me -"}, "ov", "@+", "#&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerSupport support;
        // All replies of a case go into the same object, because a server spreads its tokens over
        // several 005 lines and a later one may replace or negate an earlier one.
        for (const char* reply : c.replies) {
            support.readSupportReply(reply);
        }
        EXPECT_EQ(support.prefixModes(), c.modes);
        EXPECT_EQ(support.prefixSymbols(), c.symbols);
        EXPECT_EQ(support.channelTypes(), c.channelTypes);
        // Repeated for each case, so the reset is also tried after values were replaced, emptied
        // or negated.
        support.reset();
        EXPECT_EQ(support.prefixSymbols(), ServerSupport::DefaultPrefixSymbols);
        EXPECT_EQ(support.channelTypes(), ServerSupport::DefaultChannelTypes);
    }
}

TEST(ServerSupport, AnswersForSingleCharacters)
{
    ServerSupport support;
    support.readSupportReply("me PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ :x");
    EXPECT_TRUE(support.isPrefixMode('h'));
    EXPECT_FALSE(support.isPrefixMode('b'));
    // A plus sign is both a status symbol and a channel type in this reply. It starts a channel
    // name here only because CHANTYPES lists it.
    EXPECT_TRUE(support.isChannelName("+modeless"));
    EXPECT_TRUE(support.isChannelName("&local"));
    EXPECT_FALSE(support.isChannelName("!safe"));
    EXPECT_FALSE(support.isChannelName(""));
    // The terminator must not count as a listed type, as it would if a C string search such as
    // strchr looked for it.
    EXPECT_FALSE(support.isChannelType('\0'));
}

} // namespace
} // namespace tavlo

namespace tavlo {
namespace {

TEST(ServerSupport, ReadsNickLength)
{
    // Zero means that no length is known. A value with a stray character is refused as a whole, so
    // 9x does not become 9, while a number too large for 64 bits ends up at the upper bound of
    // 512.
    const struct {
        const char* reply;
        std::size_t expected;
    } cases[] = {
        {"me NICKLEN=30 :are supported", 30},
        {"me NICKLEN=9x :are supported", 0}, // not a number: unchanged
        {"me NICKLEN= :are supported", 0},
        {"me NICKLEN=99999999999999999999 :are supported", 512},
        {"me :NICKLEN=30 is text", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ServerSupport support;
        support.readSupportReply(c.reply);
        EXPECT_EQ(support.nickLength(), c.expected);
    }
    ServerSupport support;
    support.readSupportReply("me NICKLEN=16 :x");
    support.readSupportReply("me -NICKLEN :x");
    EXPECT_EQ(support.nickLength(), 0u);
    // Announced again, as otherwise the negation would already have left zero and the reset would
    // prove nothing.
    support.readSupportReply("me NICKLEN=16 :x");
    support.reset();
    EXPECT_EQ(support.nickLength(), 0u);
}

TEST(ServerSupport, ReadsUtf8Only)
{
    ServerSupport support;
    EXPECT_FALSE(support.utf8Only());
    // This token has no value: its presence sets the flag, and the negated form clears it.
    support.readSupportReply("me UTF8ONLY :are supported");
    EXPECT_TRUE(support.utf8Only());
    support.readSupportReply("me -UTF8ONLY :are supported");
    EXPECT_FALSE(support.utf8Only());
    support.readSupportReply("me UTF8ONLY :are supported");
    support.reset();
    EXPECT_FALSE(support.utf8Only()) << "a new connection starts without it";
}

TEST(ServerSupport, ReadsTheCaseMapping)
{
    ServerSupport support;
    EXPECT_EQ(support.caseMapping(), CaseMapping::Rfc1459) << "before any 005";
    support.readSupportReply("me CASEMAPPING=ascii :are supported");
    EXPECT_EQ(support.caseMapping(), CaseMapping::Ascii);
    support.readSupportReply("me CASEMAPPING=strict-rfc1459 :are supported");
    EXPECT_EQ(support.caseMapping(), CaseMapping::StrictRfc1459);
    // Negation returns to the default mapping, not to the ascii announced before strict-rfc1459.
    support.readSupportReply("me -CASEMAPPING :are supported");
    EXPECT_EQ(support.caseMapping(), CaseMapping::Rfc1459);
    // Moves away from the default once more, so that the reset has something to undo.
    support.readSupportReply("me CASEMAPPING=ascii :are supported");
    support.reset();
    EXPECT_EQ(support.caseMapping(), CaseMapping::Rfc1459) << "a new connection";
}

TEST(ServerSupport, ReadsTheMonitorLimit)
{
    // Three answers are kept apart: no value when MONITOR was not announced, this constant when it
    // came without a number, and otherwise the number. Zero is a real limit and not the same as no
    // value. Very large numbers are cut to 100000.
    constexpr std::size_t Any = ServerSupport::NoMonitorLimit;
    const struct {
        const char* reply;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"me MONITOR=100 :are supported", 100},
        {"me MONITOR :are supported", Any},
        {"me MONITOR= :are supported", Any},
        {"me MONITOR=0 :are supported", 0}, // watches nothing
        {"me MONITOR=1x :are supported", std::nullopt},
        {"me MONITOR=99999999999999999999999 :are supported", 100000},
        {"me MONITORS=5 WATCH=128 :are supported", std::nullopt},
        {"me :MONITOR=30 is text", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // A fresh object for each reply, so an empty result shows that the token was ignored and
        // not that an earlier value was removed.
        ServerSupport support;
        support.readSupportReply(c.reply);
        EXPECT_EQ(support.monitorLimit(), c.expected);
    }
    ServerSupport support;
    support.readSupportReply("me MONITOR=30 :x");
    // Without the limit of 30 before it, a refused value could not be told from one that clears
    // the limit.
    support.readSupportReply("me MONITOR=3y :x");
    EXPECT_EQ(support.monitorLimit(), 30u) << "a bad value keeps the last good one";
    support.readSupportReply("me -MONITOR :x");
    EXPECT_EQ(support.monitorLimit(), std::nullopt);
    support.readSupportReply("me MONITOR=30 :x");
    support.reset();
    EXPECT_EQ(support.monitorLimit(), std::nullopt) << "a new connection";
}

} // namespace
} // namespace tavlo
