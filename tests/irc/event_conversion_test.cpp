// The receiver's conversion rule: which fields are converted, when a result is taken, and
// that nothing is touched without a message.

#include "irc/event_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavlo {
namespace {

struct ConversionCase {
    const char* name;
    bool withMessage;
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

TEST(EventConversion, FollowsTheReceiverRule)
{
    const QString pre = QStringLiteral("pre");
    const std::string limit(MaxConvertedUnits, 'x');
    const std::string clef = "\xF0\x9D\x84\x9E"; // one character, two UTF-16 units
    const QString wideLimit = QString::fromStdString(limit);
    const ConversionCase cases[] = {
        {"every present field",
         true,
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
        {"absent bytes leave the fields", true, "nick", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, 65001, pre, "nick", pre, pre, pre},
        {"no message: nothing is converted",
         false,
         {},
         {},
         {},
         {},
         ":raw",
         65001,
         pre,
         pre,
         pre,
         pre,
         pre},
        {"an empty result leaves the field",
         true,
         "",
         "",
         {},
         "",
         "",
         65001,
         pre,
         pre,
         pre,
         pre,
         pre},
        {"the longest text that fits",
         true,
         "n",
         {},
         {},
         {},
         limit,
         65001,
         {},
         "n",
         {},
         {},
         wideLimit},
        {"one unit more does not fit",
         true,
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
         true,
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
         true,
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
        {"windows-1251",
         true,
         {},
         {},
         {},
         "#\xC6",
         {},
         1251,
         {},
         {},
         {},
         QString::fromUtf8("#Ж"),
         {}},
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
        event.message = c.withMessage ? &message : nullptr;
        event.raw = ptr(c.raw);
        event.nick = event.user = event.target = event.text = c.before;
        convertEventFields(event, c.codePage);
        EXPECT_EQ(event.nick, c.nickAfter);
        EXPECT_EQ(event.user, c.userAfter);
        EXPECT_EQ(event.target, c.targetAfter);
        EXPECT_EQ(event.text, c.textAfter);
        EXPECT_EQ(event.message, c.withMessage ? &message : nullptr);
    }
}

TEST(EventConversion, InvalidBytesStillConvert)
{
    // Bytes that are not UTF-8 become replacement characters instead of losing the line.
    IrcMessage message;
    message.nick = "n";
    IrcEvent event;
    event.message = &message;
    event.raw = ":caf\xE9";
    convertEventFields(event, 65001);
    EXPECT_TRUE(event.text.startsWith(QStringLiteral(":caf")));
    EXPECT_EQ(event.text.size(), 5);
}

} // namespace
} // namespace tavlo
