// The message cutter: where a PRIVMSG or NOTICE text too long for one relayed line is cut,
// in every kind of code page, with and without the CTCP ACTION framing.

#include "irc/irc_commands.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo {
namespace {

// Appends whole units, so `count` is in characters rather than bytes: `times(ya, 237)` is 474
// bytes long. A count of zero gives an empty array.
QByteArray times(QByteArrayView unit, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

// The framing adds nine bytes: the opening delimiter, the seven of "ACTION " and the closing
// delimiter. That is why the expected ACTION pieces below carry `Room - 9` bytes of text. The
// literal is split after `\x01` because a hex escape takes every hex digit that follows, and the A
// and C of ACTION would be read as part of it.
QByteArray action(const QByteArray& body)
{
    return "\x01"
           "ACTION " +
           body + "\x01";
}

// `Room` and `RoomUnknown` are written out as numbers, so a change in the length of either
// constant here has to be carried over to them by hand. With 4 bytes of nick and 100 for the
// unknown user and host the prefix takes 107, and 510 - 107 - 12 gives 391.
constexpr QByteArrayView Nick = "nick";
constexpr QByteArrayView UserHost = "user@example.org";
// 510 bytes before CR LF, less ":nick!user@example.org " (23) and "PRIVMSG #t :" (12).
constexpr int Room = 475;
// The same with 100 bytes kept for an unknown user and host.
constexpr int RoomUnknown = 391;

// Failure output only. Each piece is shown by its full size and its first 24 bytes in hex, since
// many pieces hold bytes that are not valid UTF-8 and could not be printed as text.
std::string printable(const std::vector<QByteArray>& pieces)
{
    std::string out;
    for (const QByteArray& piece : pieces) {
        out += "[" + std::to_string(piece.size()) + ": " + piece.left(24).toHex().toStdString() +
               "...] ";
    }
    return out;
}

TEST(MessageSplit, Cases)
{
    struct Case {
        const char* name;
        MessageCommand command;
        std::uint32_t codePage;
        QByteArrayView userHost;
        QByteArray text;
        std::vector<QByteArray> expected;
    };
    const MessageCommand P = MessageCommand::Privmsg;
    const QByteArray a = "a";
    // The characters of different widths show that a cut never falls inside one. With 475 bytes of
    // room, two-byte characters fit 237 times (474 bytes), three-byte ones 158 times (474) and
    // four-byte ones 118 times (472); the spare bytes stay unused.
    const QByteArray ya = "\xd1\x8f";            // Cyrillic ya in UTF-8
    const QByteArray zhong = "\xe4\xb8\xad";     // CJK in UTF-8
    const QByteArray smile = "\xf0\x9f\x98\x80"; // outside the BMP
    // One single byte ahead of the pairs makes 1 + 237 * 2 = 475, which fills the room exactly. A
    // cutter that only looked for even offsets would break a pair here.
    const QByteArray kana = "\xb1";              // half-width katakana: one byte in Shift JIS
    const QByteArray hiragana = "\x82\xa0";      // two bytes in Shift JIS
    // The blank at a cut is dropped, but a leading blank is no place to cut: " " and 600 letters
    // give 1 + 474 bytes, then the other 126. In the case with three words the text is 502 bytes
    // long and the last blank within the room stands after 401 bytes, so the first piece ends
    // there.
    const Case cases[] = {
        {"fits exactly", P, 65001, UserHost, times(a, Room), {times(a, Room)}},
        {"one byte over, no blank", P, 65001, UserHost, times(a, Room + 1), {times(a, Room), a}},
        {"a blank just past the limit is dropped",
         P,
         65001,
         UserHost,
         times(a, Room) + " b",
         {times(a, Room), "b"}},
        {"cut at the last blank that fits",
         P,
         65001,
         UserHost,
         times(a, 300) + " " + times("b", 100) + " " + times("c", 100),
         {times(a, 300) + " " + times("b", 100), times("c", 100)}},
        {"a blank at the start makes no empty piece",
         P,
         65001,
         UserHost,
         " " + times(a, 600),
         {" " + times(a, Room - 1), times(a, 126)}},
        {"of several blanks only the one at the cut goes",
         P,
         65001,
         UserHost,
         times(a, Room - 1) + "   b",
         {times(a, Room - 1) + " ", " b"}},
        {"UTF-8 Cyrillic without a blank",
         P,
         65001,
         UserHost,
         times(ya, 300),
         {times(ya, 237), times(ya, 63)}},
        {"UTF-8 CJK", P, 65001, UserHost, times(zhong, 200), {times(zhong, 158), times(zhong, 42)}},
        {"UTF-8 four-byte characters",
         P,
         65001,
         UserHost,
         times(smile, 150),
         {times(smile, 118), times(smile, 32)}},
        {"Cyrillic in CP1251 fits in one line",
         P,
         1251,
         UserHost,
         times("\xff", 300),
         {times("\xff", 300)}},
        {"CP1251 is cut at the byte",
         P,
         1251,
         UserHost,
         times("\xe9", 600),
         {times("\xe9", Room), times("\xe9", 600 - Room)}},
        {"Shift JIS pairs",
         P,
         932,
         UserHost,
         times(hiragana, 300),
         {times(hiragana, 237), times(hiragana, 63)}},
        {"Shift JIS, a one-byte kana moves the pairs",
         P,
         932,
         UserHost,
         kana + times(hiragana, 300),
         {kana + times(hiragana, 237), times(hiragana, 63)}},
        {"GBK pairs",
         P,
         936,
         UserHost,
         times("\xc4\xe3", 300),
         {times("\xc4\xe3", 237), times("\xc4\xe3", 63)}},
        {"ACTION is framed again on every piece",
         P,
         65001,
         UserHost,
         action(times(a, 600)),
         {action(times(a, Room - 9)), action(times(a, 600 - (Room - 9)))}},
        {"ACTION without its closing delimiter",
         P,
         65001,
         UserHost,
         "\x01"
         "ACTION " +
             times(a, 600),
         {action(times(a, Room - 9)), action(times(a, 600 - (Room - 9)))}},
        {"ACTION cut at a blank",
         P,
         65001,
         UserHost,
         action(times(a, 400) + " " + times("b", 200)),
         {action(times(a, 400)), action(times("b", 200))}},
        {"ACTION in UTF-8 CJK",
         P,
         65001,
         UserHost,
         action(times(zhong, 200)),
         {action(times(zhong, 155)), action(times(zhong, 45))}},
        {"an ACTION that fits is left as it is",
         P,
         65001,
         UserHost,
         "\x01"
         "ACTION waves",
         {"\x01"
          "ACTION waves"}},
        {"empty text", P, 65001, UserHost, "", {""}},
        {"an unknown user and host leave 100 bytes",
         P,
         65001,
         {},
         times(a, RoomUnknown + 1),
         {times(a, RoomUnknown), a}},
        {"NOTICE is a byte shorter",
         MessageCommand::Notice,
         65001,
         UserHost,
         times(a, Room + 2),
         {times(a, Room + 1), a}},
        {"text cut at its first line break", P, 65001, UserHost, "abc\r\nQUIT :x", {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QByteArray> pieces =
            splitMessage(c.command, "#t", c.text, {Nick, c.userHost, c.codePage});
        // The exact pieces are compared first; the length check below is worked out separately, so
        // it would also catch an expected value that was itself too long.
        EXPECT_EQ(pieces, c.expected) << printable(pieces);
        // Relayed with the sender's prefix, every piece fits in one line.
        const std::size_t prefix = 1 + Nick.size() + 1 +
                                   (c.userHost.isEmpty() ? 100 : c.userHost.size()) + 1 +
                                   (c.command == P ? 12 : 11);
        // The added 2 is for CR LF. A full PRIVMSG piece comes to 35 + 475 + 2 = 512 bytes.
        for (const QByteArray& piece : pieces) {
            EXPECT_LE(prefix + static_cast<std::size_t>(piece.size()) + 2, MaxLineBytes);
        }
    }
}

TEST(MessageSplit, ACodePageOutsideTheTableCutsAsZero)
{
    // 600 bytes of three-byte characters, a blank and 400 bytes of two-byte ones: 1001 bytes are
    // more than two lines can hold, so the comparison covers several cuts.
    const QByteArray text = times("\xe4\xb8\xad", 200) + " " + times("\xc3\xa9", 200);
    for (std::uint32_t outside : {950u, 1250u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(outside);
        // Only equality with page 0 is asked for, not where the cuts fall.
        EXPECT_EQ(splitMessage(MessageCommand::Privmsg, "#t", text, {Nick, UserHost, outside}),
                  splitMessage(MessageCommand::Privmsg, "#t", text, {Nick, UserHost, 0}));
    }
}

TEST(MessageSplit, ATargetThatLeavesNoRoomStillSendsEveryCharacter)
{
    // The target alone is 501 bytes, and with the prefix and the command the line is past 510
    // before any text. The cutter must still move on by one character per piece instead of looping
    // or dropping text.
    const QByteArray target = "#" + QByteArray(500, 'x');
    EXPECT_EQ(splitMessage(MessageCommand::Privmsg, target, "ab", {Nick, UserHost, 65001}),
              (std::vector<QByteArray>{"a", "b"}));
    // One character, not one byte, is the least a piece may hold: both bytes of each letter stay
    // together.
    EXPECT_EQ(
        splitMessage(MessageCommand::Privmsg, target, "\xc3\xa9\xc3\xa9", {Nick, UserHost, 65001}),
        (std::vector<QByteArray>{"\xc3\xa9", "\xc3\xa9"}));
}

} // namespace
} // namespace tavlo
