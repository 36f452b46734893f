// A server line as data: the tag part with its escapes, the parameter list with its trailing
// flag, and the limits a received line must keep within.

#include "irc/irc_message.h"
#include "irc/line_splitter.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tavlo {
namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// Copies what parseTags finds into owned string pairs, so the result stays valid after the
// by-value text is gone and compares directly with a brace list. Order and repeated keys are kept,
// since a vector of pairs does not merge them.
Tags tagsOf(std::string text)
{
    std::vector<MessageTag> parsed;
    // The range starts at the @ itself, so the parser is expected to step over it.
    parseTags(text.data(), text.data() + text.size(), parsed);
    Tags out;
    for (const MessageTag& tag : parsed) {
        out.emplace_back(tag.key, tag.value);
    }
    return out;
}

TEST(MessageTags, KeysAndUnescapedValues)
{
    struct Case {
        const char* name;
        std::string text;
        Tags expected;
    };
    const Case cases[] = {
        {"one tag", "@time=2026-01-01T00:00:00.000Z", {{"time", "2026-01-01T00:00:00.000Z"}}},
        {"several tags", "@a=1;b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"every escape", R"(@k=a\:b\sc\\d\re\nf)", {{"k", "a;b c\\d\re\nf"}}},
        {"a lone trailing backslash is dropped", R"(@k=abc\)", {{"k", "abc"}}},
        {"an unknown escape keeps the character", R"(@k=\x\y)", {{"k", "xy"}}},
        {"an escaped backslash at the end", R"(@k=a\\)", {{"k", "a\\"}}},
        {"no value", "@flag", {{"flag", ""}}},
        {"an empty value", "@flag=", {{"flag", ""}}},
        {"empty and missing values among others", "@a=;b;c=x", {{"a", ""}, {"b", ""}, {"c", "x"}}},
        {"a client-only tag keeps its +", "@+draft/reply=abc", {{"+draft/reply", "abc"}}},
        {"a vendor key", "@example.com/x=1", {{"example.com/x", "1"}}},
        {"a repeated key appears twice", "@a=1;a=2", {{"a", "1"}, {"a", "2"}}},
        {"an equals sign inside a value", "@a=b=c", {{"a", "b=c"}}},
        {"empty tags are skipped", "@;;a=1;;", {{"a", "1"}}},
        {"a tag without a key is skipped", "@=v;a=1", {{"a", "1"}}},
        {"only the @", "@", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagsOf(c.text), c.expected);
        // The same after a first tag of every length up to a few times the 16 bytes the
        // reader looks at a step: each mark lands on every place in a step.
        for (std::size_t padding = 0; padding <= 40; ++padding) {
            SCOPED_TRACE(padding);
            // The case's own text starts at offset 4 + padding (the bytes "@p=", the pad and a
            // semicolon), so its first byte moves from 4 to 44.
            const std::string pad(padding, 'x');
            Tags expected = {{"p", pad}};
            expected.insert(expected.end(), c.expected.begin(), c.expected.end());
            // substr(1) drops the case's @, because the padded tag already supplies one: "@flag"
            // with padding 2 becomes "@p=xx;flag". For the case that is only "@" this leaves a
            // semicolon at the end, which must add no tag.
            EXPECT_EQ(tagsOf("@p=" + pad + ';' + c.text.substr(1)), expected);
        }
    }
}

TEST(MessageTags, EightKilobytesOfTags)
{
    std::string text = "@";
    Tags expected;
    // The 20 spare bytes keep the last tag within the limit: with a three-digit number a round
    // adds 12 bytes, such as "k100=v\s100;". The semicolon after the last tag leaves an empty one
    // that is skipped.
    for (int i = 0; text.size() < MaxTagBytes - 20; ++i) {
        const std::string key = "k" + std::to_string(i);
        text += key + "=v\\s" + std::to_string(i) + ';';
        expected.emplace_back(key, "v " + std::to_string(i));
    }
    EXPECT_EQ(tagsOf(text), expected);
}

TEST(MessageParams, MiddlesAndTrailing)
{
    // The trailing flag is checked apart from the list because the list alone cannot show it: "x
    // y" and "x :y" both give x and y. In the full list the fifteenth parameter takes the rest as
    // it stands, so the colon before 17 stays in the text and the flag stays false.
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> params;
        bool trailing;
    };
    const Case cases[] = {
        {"none", nullptr, {}, false},
        {"empty text", "", {}, false},
        {"only spaces", "   ", {}, false},
        {"one middle", "#chan", {"#chan"}, false},
        {"a middle and a trailing", "#chan :hi there", {"#chan", "hi there"}, true},
        {"an empty trailing", "#chan :", {"#chan", ""}, true},
        {"only a trailing", ":hello", {"hello"}, true},
        {"a colon inside a middle", "a:b c", {"a:b", "c"}, false},
        {"runs of spaces separate once", "a   b  :c  d", {"a", "b", "c  d"}, true},
        {"a trailing keeps its colons", "x ::y", {"x", ":y"}, true},
        {"a space at the end", "a b ", {"a", "b"}, false},
        {"a full list keeps the rest in the last",
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 :17",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15 16 :17"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new message for each case, so that parameters or a trailing flag from the case before
        // cannot hide a missing reset.
        IrcMessage message;
        splitParams(c.text, message);
        std::vector<std::string> got;
        for (const std::string_view p : message.parameters()) {
            got.emplace_back(p);
        }
        EXPECT_EQ(got, c.params);
        EXPECT_EQ(message.trailing, c.trailing);
    }
}

TEST(LineLimits, TagsAndMessageEachHaveTheirOwn)
{
    const std::string message = ":n!u@h PRIVMSG #c :";
    const std::string longest = message + std::string(MaxMessageBytes - message.size(), 'x');
    // "@a=" is 3 bytes, so the tag part is exactly MaxTagBytes with its @ counted. The space after
    // it counts towards neither limit, as the case with the longest tags and the longest message
    // shows.
    const std::string tags = "@a=" + std::string(MaxTagBytes - 3, 'v');
    struct Case {
        const char* name;
        std::string line;
        bool fits;
    };
    const Case cases[] = {
        {"a plain line", message + "hi", true},
        {"the longest message", longest, true},
        {"one byte more", longest + "x", false},
        {"the longest tags and message", tags + ' ' + longest, true},
        {"one byte more of tags", tags + "v " + longest, false},
        {"one byte more of message after tags", tags + ' ' + longest + "x", false},
        {"only tags", tags, true},
        {"too many tags and nothing else", tags + "v", false},
        {"a message of 8 KB without tags", std::string(8000, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines carry no line ending here. The 8000-byte case shows that a message without
        // tags cannot use up the room meant for tags.
        EXPECT_EQ(lineWithinLimits(c.line.data(), c.line.size()), c.fits);
    }
}

TEST(LineLimits, TheSplitterTakesATaggedLineWholeAndDropsOneOverTheLimit)
{
    // The fixed start is 19 bytes, so the message is 919 bytes and fits; the 200 more added
    // further down make 1119, which is over the message limit.
    const std::string message = ":n!u@h PRIVMSG #c :" + std::string(900, 'm');
    const std::string tags = "@a=" + std::string(MaxTagBytes - 3, 'v');
    const std::string input = tags + ' ' + message + "\r\n" +  // kept whole
                              tags + "v " + message + "\r\n" + // too many tags
                              "next\r\n" +                     // intact after it
                              tags + ' ' + message + std::string(200, 'm') + "\n" + // too long
                              "last\n";
    // One byte at a time puts a carriage return and its line feed into separate commits and makes
    // a dropped line span thousands of them. Capacity offers as much as the splitter has room for.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{100}, LineSplitter::Capacity}) {
        SCOPED_TRACE(chunk);
        test::LineRecorder recorder;
        LineSplitter splitter(&recorder);
        for (std::size_t at = 0; at < input.size();) {
            // Writing more than room() would run past the splitter's buffer. The loop also relies
            // on room() being above zero after every commit, also in the middle of a line being
            // dropped, or it would not advance.
            const std::size_t n = std::min({chunk, splitter.room(), input.size() - at});
            std::memcpy(splitter.writePosition(), input.data() + at, n);
            splitter.commit(n);
            at += n;
        }
        // The two lines over a limit leave no record at all, not even an empty or shortened one,
        // and both kinds of line ending are removed.
        const std::vector<QByteArray> expected = {QByteArray::fromStdString(tags + ' ' + message),
                                                  "next", "last"};
        EXPECT_EQ(recorder.lines(), expected);
    }
}

} // namespace
} // namespace tavlo
