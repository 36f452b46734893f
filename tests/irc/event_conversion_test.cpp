// How the worker fills a line event: which fields are converted, when a result is taken, and
// everything else the line carries (host, parameters, tags, the nick's bytes).

#include "irc/event_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavlo {
namespace {

struct ConversionCase {
    const char* name;
    std::optional<std::string> nick, user, host, target, raw;
    std::uint32_t codePage;
    // What the producer left in the fields before the conversion.
    QString before;
    // Expected fields afterwards.
    QString nickAfter, userAfter, targetAfter, textAfter;
};

const char* ptr(const std::optional<std::string>& s)
{
    return s ? s->c_str() : nullptr;
}

TEST(EventConversion, FollowsTheFieldRule)
{
    const QString pre = QStringLiteral("pre");
    const std::string limit(MaxConvertedUnits, 'x');
    const std::string clef = "\xF0\x9D\x84\x9E"; // one character, two UTF-16 units
    const QString wideLimit = QString::fromStdString(limit);
    const ConversionCase cases[] = {
        {"every present field",
         "nick",
         "user",
         "host",
         "#chan",
         ":hi",
         65001,
         {},
         "nick",
         "user",
         "#chan",
         ":hi"},
        {"absent bytes leave the fields", "nick", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, 65001, pre, "nick", pre, pre, pre},
        {"an empty result leaves the field", "", "", {}, "", "", 65001, pre, pre, pre, pre, pre},
        {"the longest text that fits", "n", {}, {}, {}, limit, 65001, {}, "n", {}, {}, wideLimit},
        {"one unit more does not fit",
         "n",
         {},
         {},
         {},
         limit + "x",
         65001,
         pre,
         "n",
         pre,
         pre,
         pre},
        {"a pair over the limit does not fit",
         "n",
         {},
         {},
         {},
         limit.substr(1) + clef,
         65001,
         pre,
         "n",
         pre,
         pre,
         pre},
        {"the code page is used",
         "\xF6\xCF\xD2\xC1",
         {},
         {},
         {},
         "\xF6\xCF\xD2\xC1",
         20866,
         {},
         QString::fromUtf8("Жора"),
         {},
         {},
         QString::fromUtf8("Жора")},
        {"windows-1251", {}, {}, {}, "#\xC6", {}, 1251, {}, {}, {}, QString::fromUtf8("#Ж"), {}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        IrcMessage message;
        message.nick = ptr(c.nick);
        message.user = ptr(c.user);
        message.host = ptr(c.host);
        message.target = ptr(c.target);
        IrcEvent event;
        event.type = IrcEventType::PrivateMessage;
        event.nick = event.user = event.target = event.text = c.before;
        fillLineEvent(event, message, ptr(c.raw), c.codePage);
        EXPECT_EQ(event.nick, c.nickAfter);
        EXPECT_EQ(event.user, c.userAfter);
        EXPECT_EQ(event.target, c.targetAfter);
        EXPECT_EQ(event.text, c.textAfter);
        EXPECT_EQ(event.host, c.host ? QString::fromStdString(*c.host) : QString());
        EXPECT_EQ(event.nickBytes.isNull(), !c.nick.has_value());
    }
}

TEST(EventConversion, CarriesParametersTagsAndTheNickBytes)
{
    // A nick in KOI8-R, a parameter in it, and a tag value that is UTF-8 whatever the page.
    std::string line = "#c \xF6\xCF\xD2\xC1 :two words";
    IrcMessage message;
    message.nick = "\xF6\xCF";
    message.host = "h.example";
    splitParams(line.c_str(), message);
    const MessageTag tags[] = {
        {"+draft/reply", "id1"}, {"note", "\xC3\xA9t\xC3\xA9"}, {"flag", ""}};
    message.tags = tags;
    IrcEvent event;
    fillLineEvent(event, message, line.c_str(), 20866);
    EXPECT_EQ(event.nick, QString::fromUtf8("Жо"));
    EXPECT_EQ(event.nickBytes, QByteArray("\xF6\xCF"));
    EXPECT_EQ(event.host, QStringLiteral("h.example"));
    EXPECT_EQ(event.params, (QStringList{QStringLiteral("#c"), QString::fromUtf8("Жора"),
                                         QStringLiteral("two words")}));
    EXPECT_TRUE(event.trailing);
    ASSERT_EQ(event.tags.size(), 3);
    EXPECT_EQ(event.tags[0].key, QStringLiteral("+draft/reply"));
    EXPECT_EQ(event.tags[0].value, QStringLiteral("id1"));
    EXPECT_EQ(event.tags[1].value, QString::fromUtf8("été"));
    EXPECT_EQ(event.tags[2].key, QStringLiteral("flag"));
    EXPECT_TRUE(event.tags[2].value.isEmpty());

    // A line without a source or parameters carries none of them.
    IrcEvent bare;
    fillLineEvent(bare, IrcMessage{}, nullptr, 65001);
    EXPECT_TRUE(bare.nickBytes.isNull());
    EXPECT_TRUE(bare.params.isEmpty());
    EXPECT_FALSE(bare.trailing);
    EXPECT_TRUE(bare.tags.isEmpty());
}

TEST(EventConversion, ParametersMatchTheirOwnConversionInUtf8)
{
    // Parameters taken as pieces of the target or text must read as if each were converted
    // on its own, whatever comes before them in the line.
    struct Case {
        const char* line;
        bool withTarget; // a PRIVMSG-like row split the target off the text
    };
    const Case cases[] = {
        {"#chat :hello there", true},
        {"#chat :\xC3\xA9t\xC3\xA9 ok", true},
        {"#chan 5003 :General chat", false},
        {"\xC3\xA9 mid :last \xC3\xA9", false},
        {"\xFF\xFE bad \xC3 end", false},
        {"a  b   :", false},
        {"a b c d e f g h i j k l m n o p q r", false},
        {":\xEF\xBB\xBFbom", false},
        {"x :\xF0\x9F\x98\x80 four bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        IrcMessage message;
        message.nick = "n";
        splitParams(line.data(), message);
        const char* paramText = line.data();
        if (c.withTarget) {
            const std::size_t space = line.find(' ');
            line[space] = '\0';
            message.target = line.data();
            paramText = line.data() + space + 1;
        }
        QStringList expected;
        for (const std::string_view param : message.parameters()) {
            expected.append(QString::fromUtf8(QByteArrayView(param)));
        }
        IrcEvent event;
        fillLineEvent(event, message, paramText, 65001);
        EXPECT_EQ(event.params, expected);
        EXPECT_EQ(QStringList(event.params), expected);
        // The receiver changing the text leaves the parameters as they were.
        event.text = QStringLiteral("changed");
        event.target.clear();
        EXPECT_EQ(event.params, expected);
    }
}

TEST(EventConversion, InvalidBytesStillConvert)
{
    // Bytes that are not UTF-8 become replacement characters instead of losing the line.
    IrcMessage message;
    message.nick = "n";
    IrcEvent event;
    fillLineEvent(event, message, ":caf\xE9", 65001);
    EXPECT_TRUE(event.text.startsWith(QStringLiteral(":caf")));
    EXPECT_EQ(event.text.size(), 5);
}

} // namespace
} // namespace tavlo
