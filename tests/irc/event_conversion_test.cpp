// How the worker fills a line event: which fields are converted, when a result is taken, and
// everything else the line carries (host, parameters, tags, the nick's bytes).

#include "irc/event_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavlo {
namespace {

// One line as the converter gets it, and the four fields it may or may not overwrite. An absent
// value reaches the converter as a null pointer, an empty one as a pointer to an empty string.
struct ConversionCase {
    const char* name;
    std::optional<std::string> nick, user, host, target, raw;
    std::uint32_t codePage;
    // What the producer left in the fields before the conversion.
    QString before;
    // Expected fields afterwards.
    QString nickAfter, userAfter, targetAfter, textAfter;
};

// The pointer belongs to the string inside the optional, so the case has to outlive the message
// that is filled with it.
const char* ptr(const std::optional<std::string>& s)
{
    return s ? s->c_str() : nullptr;
}

// A field is replaced only by a conversion that yields something and fits the limit. In every
// other case the field keeps what it held, which is why most of these rows start from "pre".
TEST(EventConversion, FollowsTheFieldRule)
{
    const QString pre = QStringLiteral("pre");
    // Exactly the longest result that is accepted, counted in UTF-16 units and not in bytes.
    const std::string limit(MaxConvertedUnits, 'x');
    const std::string clef = "\xF0\x9D\x84\x9E"; // one character, two UTF-16 units
    const QString wideLimit = QString::fromStdString(limit);
    // The row with the pair swaps one "x" for the clef: the limit less one, plus two units, is one
    // too many. A text that is too long is dropped as a whole and not shortened, so "pre" must
    // remain there. The KOI8-R and windows-1251 rows show that the code page reaches the nick, the
    // target and the text.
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
        // The host is left out, because the check below expects it empty when the line has none.
        event.nick = event.user = event.target = event.text = c.before;
        fillLineEvent(event, message, ptr(c.raw), EventTextDecoder(c.codePage, 1252));
        EXPECT_EQ(event.nick, c.nickAfter);
        EXPECT_EQ(event.user, c.userAfter);
        EXPECT_EQ(event.target, c.targetAfter);
        EXPECT_EQ(event.text, c.textAfter);
        EXPECT_EQ(event.host, c.host ? QString::fromStdString(*c.host) : QString());
        // The nick's bytes are null only if the line had no nick. An empty nick, as in the third
        // row, gives bytes that are empty but not null, although the nick field itself keeps
        // "pre".
        EXPECT_EQ(event.sourceNickBytes().isNull(), !c.nick.has_value());
    }
}

TEST(EventConversion, CarriesParametersTagsAndTheNickBytes)
{
    // A nick in KOI8-R, a parameter in it, and a tag value that is UTF-8 whatever the page.
    std::string line = "#c \xF6\xCF\xD2\xC1 :two words";
    IrcMessage message;
    message.nick = "\xF6\xCF";
    message.host = "h.example";
    // Splits the same buffer that is passed as the text below, so parameters and text describe the
    // same bytes.
    splitParams(line.c_str(), message);
    const MessageTag tags[] = {
        {"+draft/reply", "id1"}, {"note", "\xC3\xA9t\xC3\xA9"}, {"flag", ""}};
    message.tags = tags;
    IrcEvent event;
    // The decoder's page is KOI8-R, so nick and middle parameter come out in Cyrillic while the
    // tag value must not be read with that page.
    fillLineEvent(event, message, line.c_str(), EventTextDecoder(20866, 1252));
    EXPECT_EQ(event.nick, QString::fromUtf8("Жо"));
    EXPECT_EQ(event.sourceNickBytes(), QByteArray("\xF6\xCF"));
    EXPECT_EQ(event.host, QStringLiteral("h.example"));
    EXPECT_EQ(event.params, (QStringList{QStringLiteral("#c"), QString::fromUtf8("Жора"),
                                         QStringLiteral("two words")}));
    // Set because the last parameter came after a colon. The bare event below shows the other
    // value.
    EXPECT_TRUE(event.trailing);
    ASSERT_EQ(event.tags.size(), 3);
    EXPECT_EQ(event.tags[0].key, QStringLiteral("+draft/reply"));
    EXPECT_EQ(event.tags[0].value, QStringLiteral("id1"));
    EXPECT_EQ(event.tags[1].value, QString::fromUtf8("été"));
    EXPECT_EQ(event.tags[2].key, QStringLiteral("flag"));
    // A tag without a value stays in the list with its key, so a reader can still see that it was
    // there.
    EXPECT_TRUE(event.tags[2].value.isEmpty());

    // A line without a source or parameters carries none of them.
    IrcEvent bare;
    // A default message and a null text are valid input: nothing is converted, and the nick's
    // bytes are null rather than empty.
    fillLineEvent(bare, IrcMessage{}, nullptr, EventTextDecoder(65001, 1252));
    EXPECT_TRUE(bare.sourceNickBytes().isNull());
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
    // The rows vary what stands before a parameter: multi-byte letters, which make byte and unit
    // positions differ, broken bytes, repeated blanks, an empty last parameter, and a byte order
    // mark that opens the parameter but not the text. Where the target is split off, one parameter
    // comes from the target and the rest from the text.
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
    const EventTextDecoder decode(65001, 1252);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        IrcMessage message;
        message.nick = "n";
        // Must come before the blank is overwritten below, since splitting would end at the zero
        // byte.
        splitParams(line.data(), message);
        const char* paramText = line.data();
        if (c.withTarget) {
            // Cuts the line as a PRIVMSG is cut: in "#chat :hello there" the blank at 5 becomes a
            // zero, the target reads "#chat", and the text starts at 6 with its colon.
            const std::size_t space = line.find(' ');
            line[space] = '\0';
            message.target = line.data();
            paramText = line.data() + space + 1;
        }
        // The expected list is made by converting each parameter alone with the same decoder, so
        // it holds for the broken bytes too, whatever the decoder makes of them.
        QStringList expected;
        for (const std::string_view param : message.parameters()) {
            expected.append(decode(QByteArrayView(param)));
        }
        IrcEvent event;
        fillLineEvent(event, message, paramText, decode);
        EXPECT_EQ(event.params, expected);
        // Compared once more as a plain QStringList, the form in which a receiver may keep the
        // parameters.
        EXPECT_EQ(QStringList(event.params), expected);
        // The receiver changing the text leaves the parameters as they were.
        event.text = QStringLiteral("changed");
        event.target.clear();
        EXPECT_EQ(event.params, expected);
    }
}

TEST(EventConversion, FieldsReadAndChangeAsStringsOfTheirOwn)
{
    // Several fields of a line may share one string's storage: each must still read as its
    // own text, end in a NUL as every string does, and change as a string made on its own
    // would, without touching the others, whether they are still there or gone.
    using Change = void (*)(QString&);
    struct Case {
        const char* name;
        Change change;
    };
    // Each change needs something different from the string: room at the end or the front, a
    // shorter length, a new allocation, or sole ownership of the storage before writing. The
    // shortest field tried has 5 units, so cutting two leaves text behind.
    const Case cases[] = {
        {"appended", [](QString& s) { s.append(QStringLiteral("_away")); }},
        {"prepended", [](QString& s) { s.prepend(u'@'); }},
        {"cut", [](QString& s) { s.chop(2); }},
        {"grown", [](QString& s) { s.resize(s.size() + 3, u'x'); }},
        {"squeezed", [](QString& s) { s.squeeze(); }},
        {"written in place", [](QString& s) { s.data()[0] = u'A'; }},
        {"replaced", [](QString& s) { s.replace(u'e', QStringLiteral("ee")); }},
    };
    // One line cut in place as the parser and the PRIVMSG row leave it, with a user that is
    // ASCII or not, read as one line or as fields from anywhere.
    struct Source {
        const char* name;
        std::string user;
        bool asOneLine;
    };
    // The second source puts a two-byte letter between fields that are ASCII, so positions behind
    // the user differ between bytes and units. The third gives no line bounds, so the fields count
    // as unrelated strings.
    const Source sources[] = {
        {"one ASCII line", "eric", true},
        {"one line, a UTF-8 user between the others", "\xC3\xA9ric", true},
        {"fields from anywhere", "eric", false},
    };
    // Builds the line in a local buffer that is gone when the lambda returns, so the event must
    // not refer to it. For "eric" the nick is at 0, the user at 6, the host at 11, the target at
    // 32 and the text at 38.
    const auto fill = [](IrcEvent& event, const Source& source) {
        std::string line = "alice";
        // Starting with a character plus a std::string makes the whole right side a std::string,
        // so each zero byte is really added. A literal "\0" would add nothing.
        line += '\0' + source.user + '\0' + "host.example" + '\0' + "PRIVMSG" + '\0';
        const std::size_t target = line.size();
        line += "#chat :hello there";
        IrcMessage message;
        // The parameters are split while the blank after "#chat" is still there. The next
        // statement turns it into the zero that ends the target.
        splitParams(line.c_str() + target, message);
        line[target + 5] = '\0';
        message.nick = line.c_str();
        message.user = line.c_str() + 6;
        // One past the zero that ends the user. It is counted in bytes, so the UTF-8 user, which
        // takes 5, moves the host to 12.
        message.host = message.user + source.user.size() + 1;
        message.target = line.c_str() + target;
        // The bounds tell the converter that all fields lie in one buffer. Without them the
        // pointers are the same but nothing says they belong together.
        if (source.asOneLine) {
            message.lineBegin = line.c_str();
            message.lineEnd = line.c_str() + line.size();
        }
        fillLineEvent(event, message, line.c_str() + target + 6, EventTextDecoder(65001, 1252));
    };
    // Looks one unit past the last character, where code that takes the string as a C string
    // expects a zero.
    const auto terminated = [](const QString& s) { return s.utf16()[s.size()] == 0; };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        IrcEvent read;
        fill(read, source);
        // First without any change: sharing must not show in the values, the nick's bytes or the
        // fallback marks.
        EXPECT_EQ(read.nick, QStringLiteral("alice"));
        EXPECT_EQ(read.user, QString::fromStdString(source.user));
        EXPECT_EQ(read.host, QStringLiteral("host.example"));
        EXPECT_EQ(read.target, QStringLiteral("#chat"));
        EXPECT_EQ(read.text, QStringLiteral(":hello there"));
        EXPECT_EQ(read.sourceNickBytes(), QByteArray("alice"));
        EXPECT_EQ(read.fellBack, 0);
        // Runs each change twice, with the other fields alive and with them destroyed. The first
        // shows that they are left alone, the second that the changed field does not depend on
        // them.
        for (const bool othersGone : {false, true}) {
            for (const Case& c : cases) {
                for (QString IrcEvent::*field :
                     {&IrcEvent::nick, &IrcEvent::host, &IrcEvent::target, &IrcEvent::text}) {
                    SCOPED_TRACE(std::string(c.name) +
                                 (othersGone ? ", the other fields gone" : ""));
                    IrcEvent event;
                    fill(event, source);
                    // Moving takes the field out with whatever storage it has. A copy would add
                    // another owner and so change the case being tested.
                    QString changed = std::move(event.*field);
                    // Copies the characters into fresh storage before the change, as the model of
                    // how an ordinary string behaves.
                    QString expected(changed.constData(), changed.size()); // a string of its own
                    SCOPED_TRACE(expected.toStdString());
                    if (othersGone) {
                        // Replacing the event destroys the other fields and the parameters,
                        // leaving the moved string as the only one from this line.
                        event = IrcEvent();
                    }
                    c.change(changed);
                    c.change(expected);
                    EXPECT_EQ(changed, expected);
                    EXPECT_TRUE(terminated(changed));
                    if (othersGone) {
                        continue;
                    }
                    // A second event from the same line is the reference for the untouched fields.
                    // The field that was moved out is emptied here, because the move left it empty
                    // in the first event.
                    IrcEvent untouched;
                    fill(untouched, source);
                    untouched.*field = QString();
                    EXPECT_EQ(event.nick, untouched.nick);
                    EXPECT_EQ(event.user, QString::fromStdString(source.user));
                    EXPECT_EQ(event.host, untouched.host);
                    EXPECT_EQ(event.target, untouched.target);
                    EXPECT_EQ(event.text, untouched.text);
                    // The parameters must keep their text even when the target or the text they
                    // may share with was the field changed.
                    EXPECT_EQ(event.params, (QStringList{QStringLiteral("#chat"),
                                                         QStringLiteral("hello there")}));
                    for (const QString* other :
                         {&event.nick, &event.user, &event.host, &event.target, &event.text}) {
                        EXPECT_TRUE(terminated(*other));
                    }
                }
            }
        }
    }
}

// The expected marks tell whether a field was read by a guess: false when its bytes were taken as
// UTF-8, true when a code page had to be used.
struct FallbackCase {
    const char* name;
    std::string nick, text;
    // The fallback counts only when the code page is UTF-8. In the rows on 1251 it is 1252 and has
    // no effect on the result.
    std::uint32_t codePage, fallback;
    QString nickShown, textShown;
    bool nickFellBack, textFellBack;
};

TEST(EventConversion, ReadsEachFieldAsUtf8FirstAndMarksTheGuesses)
{
    const std::string zhoraUtf8 = "\xD0\x96\xD0\xBE\xD1\x80\xD0\xB0"; // Жора
    const std::string privetCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";      // Привет
    const QString zhora = QString::fromUtf8("Жора");
    // The first row decides the fields separately: one line has a UTF-8 nick and a CP1251 text,
    // and only the text is marked. A character cut off at the end is dropped and the rest still
    // counts as UTF-8, so "€ " keeps its blank unmarked. Overlong forms and encoded surrogates are
    // no valid UTF-8 and send the whole field to the code page.
    const FallbackCase cases[] = {
        {"UTF-8 nick, CP1251 text, entry on CP1251", zhoraUtf8, privetCp1251, 1251, 1252, zhora,
         QString::fromUtf8("Привет"), false, true},
        {"UTF-8 nick, CP1251 text, entry on UTF-8 falling back to CP1251", zhoraUtf8, privetCp1251,
         65001, 1251, zhora, QString::fromUtf8("Привет"), false, true},
        {"the same on UTF-8 with the default CP1252 shows what CP1252 makes of it", zhoraUtf8,
         privetCp1251, 65001, 1252, zhora, QString::fromUtf8("Ïðèâåò"), false, true},
        {"CP1251 nick on a CP1251 entry", "\xC6\xEE\xF0\xE0", "ok", 1251, 1252, zhora, "ok", true,
         false},
        {"Latin-1 on UTF-8", "n", "caf\xE9", 65001, 1252, "n", QString::fromUtf8("café"), false,
         true},
        {"Latin-1 on CP1251 reads as CP1251", "n", "caf\xE9", 1251, 1252, "n",
         QString::fromUtf8("cafй"), false, true},
        {"CP1252 smart quotes on UTF-8", "n", "\x93hi\x94", 65001, 1252, "n",
         QString::fromUtf8("“hi”"), false, true},
        {"Shift-JIS on UTF-8 falling back to 932", "n", "\x93\xFA\x96\x7B", 65001, 932, "n",
         QString::fromUtf8("日本"), false, true},
        {"UTF-8 cut at the end keeps what is whole", "n", zhoraUtf8 + "\xD0", 1251, 1252, "n",
         zhora, false, false},
        {"UTF-8 cut at the end, on UTF-8", "n", "\xE2\x82\xAC \xE2\x82", 65001, 1252, "n",
         QString::fromUtf8("€ "), false, false},
        {"an overlong form is no UTF-8", "n", "\xC0\xAF", 65001, 1252, "n", QString::fromUtf8("À¯"),
         false, true},
        {"an overlong form on CP1251", "n", "\xC0\xAF", 1251, 1252, "n", QString::fromUtf8("АЇ"),
         false, true},
        {"an encoded surrogate is no UTF-8", "n", "\xED\xA0\x80", 65001, 1252, "n",
         QString::fromUtf8("í\u00A0€"), false, true},
        {"an encoded surrogate on CP1251", "n", "\xED\xA0\x80", 1251, 1252, "n",
         QString::fromUtf8("н\u00A0Ђ"), false, true},
        {"UTF-8 on CP1251 stays UTF-8", "n", "\xC3\xA9t\xC3\xA9", 1251, 1252, "n",
         QString::fromUtf8("été"), false, false},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        IrcMessage message;
        message.nick = c.nick.c_str();
        message.host = "h";
        IrcEvent event;
        fillLineEvent(event, message, c.text.c_str(), EventTextDecoder(c.codePage, c.fallback));
        EXPECT_EQ(event.nick, c.nickShown);
        EXPECT_EQ(event.text, c.textShown);
        EXPECT_EQ(event.fellBackIn(EventField::Nick), c.nickFellBack);
        EXPECT_EQ(event.fellBackIn(EventField::Text), c.textFellBack);
        // The host is plain ASCII in all rows, so a mark here would mean that another field's
        // fallback had spread.
        EXPECT_FALSE(event.fellBackIn(EventField::Host));
        // The nick's own bytes stay as they came, whatever they were read as.
        EXPECT_EQ(event.sourceNickBytes(), QByteArray::fromStdString(c.nick));
    }
}

TEST(EventConversion, MarksParametersAndHostThatFellBack)
{
    // The middle parameter is Latin-1 and the last one UTF-8, yet both must read "été". The text
    // as a whole is no valid UTF-8, so pieces of its conversion would show the last parameter
    // wrongly. Each parameter has to be decoded on its own.
    std::string line = "#c \xE9t\xE9 :\xC3\xA9t\xC3\xA9";
    IrcMessage message;
    message.nick = "n";
    message.host = "h\xE9";
    splitParams(line.c_str(), message);
    IrcEvent event;
    fillLineEvent(event, message, line.c_str(), EventTextDecoder(65001, 1252));
    EXPECT_EQ(event.params, (QStringList{QStringLiteral("#c"), QString::fromUtf8("été"),
                                         QString::fromUtf8("été")}));
    // One mark stands for the whole parameter list, and a single parameter that fell back is
    // enough to set it.
    EXPECT_TRUE(event.fellBackIn(EventField::Params));
    EXPECT_TRUE(event.fellBackIn(EventField::Host));
    EXPECT_TRUE(event.fellBackIn(EventField::Text));
    EXPECT_FALSE(event.fellBackIn(EventField::Nick));

    // An all-UTF-8 line marks nothing.
    std::string clean = "#c :\xC3\xA9t\xC3\xA9";
    IrcMessage cleanMessage;
    cleanMessage.nick = "n";
    splitParams(clean.c_str(), cleanMessage);
    IrcEvent cleanEvent;
    fillLineEvent(cleanEvent, cleanMessage, clean.c_str(), EventTextDecoder(65001, 1252));
    // Compares the complete set of marks with zero, so it covers the fields not named in this test
    // as well.
    EXPECT_EQ(cleanEvent.fellBack, 0);
}

} // namespace
} // namespace tavlo
