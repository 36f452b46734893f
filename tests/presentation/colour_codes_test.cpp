#include "presentation/colour_codes.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

namespace tavlo {
namespace {

using namespace Qt::StringLiterals;

// In the tables below a caret and a letter stand for a control code, as clients show them:
// ^B bold 2, ^C colour 3, ^D hex colour 4, ^O reset 15, ^Q monospace 17, ^V reverse 22,
// ^] italic 29, ^^ strike-through 30, ^_ underline 31.
QString codes(const char16_t* written)
{
    const QString text = QString::fromUtf16(written);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'^' && i + 1 < text.size()) {
            const qsizetype known = QStringView(u"BCDOQV]^_").indexOf(text[i + 1]);
            if (known >= 0) {
                constexpr char16_t Codes[] = {2, 3, 4, 15, 17, 22, 29, 30, 31};
                out += QChar(Codes[known]);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct ConvertCase {
    const char16_t* input;
    const char16_t* expected;
};

void expectConversions(const ConvertCase* begin, const ConvertCase* end)
{
    for (const ConvertCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(QString::fromUtf16(c->input).toStdString());
        EXPECT_EQ(convertIrcCodes(codes(c->input)), QString::fromUtf16(c->expected));
    }
}

TEST(ConvertIrcCodes, ColourCodes)
{
    const ConvertCase cases[] = {
        {u"^C4red", u"<font color=\"red\"> red</font>"},
        {u"^C4,1x", u"<font color=\"red\"> <bgfont color=\"black\"> x</font></bgfont>"},
        {u"^C4a^C3b", u"<font color=\"red\"> a</font><font color=\"green\"> b</font>"},
        {u"^C4a^C", u"<font color=\"red\"> a</font>"},
        {u"^C4a^Cb", u"<font color=\"red\"> a</font>b"},
        {u"^C04x", u"<font color=\"red\"> x</font>"},
        {u"^C15x", u"<font color=\"silver\"> x</font>"},
        {u"^C4,14x", u"<font color=\"red\"> <bgfont color=\"gray\"> x</font></bgfont>"},
        // A comma first is no colour: the colours close and the comma is text.
        {u"^C,5x", u",5x"},
        {u"^C4a^C,5x", u"<font color=\"red\"> a</font>,5x"},
        // A comma counts only with a digit after it.
        {u"^C5,x", u"<font color=\"maroon\"> ,x</font>"},
        {u"^C5,", u"<font color=\"maroon\"> ,</font>"},
        // Two digits at most each: the rest is text.
        {u"^C123x", u"<font color=\"navy\"> 3x</font>"},
        {u"^C1234567", u"<font color=\"navy\"> 34567</font>"},
        {u"^C1,2,3x", u"<font color=\"black\"> <bgfont color=\"blue\"> ,3x</font></bgfont>"},
        {u"^C4,123x", u"<font color=\"red\"> <bgfont color=\"navy\"> 3x</font></bgfont>"},
        {u"^C12,34,56text",
         u"<font color=\"navy\"> <bgfont color=\"#747400\"> ,56text</font></bgfont>"},
        // Every number up to 98 is a colour; 15 is a background as well.
        {u"^C4,15x", u"<font color=\"red\"> <bgfont color=\"silver\"> x</font></bgfont>"},
        {u"^C16x", u"<font color=\"#000047\"> x</font>"},
        {u"^C52x", u"<font color=\"#0000ff\"> x</font>"},
        {u"^C98,88x", u"<font color=\"#ffffff\"> <bgfont color=\"#000000\"> x</font></bgfont>"},
        // 99 is the view's own colour: it closes what is open.
        {u"^C99,99x", u"x"},
        {u"^C99,3x", u"<bgfont color=\"green\"> x</bgfont>"},
        {u"^C4,2a^C99b", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font>b</bgfont>"},
        {u"^C4,2a^C4,99b", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font></bgfont>"
                           u"<font color=\"red\"> b</font>"},
        // A code without a background keeps the one that is set; a bare code ends both.
        {u"^C4,2a^C3b", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font>"
                        u"<font color=\"green\"> b</font></bgfont>"},
        {u"^C4,2a^Cb", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font></bgfont>b"},
        {u"^C4,2a^C3,5b", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font></bgfont>"
                          u"<font color=\"green\"> <bgfont color=\"maroon\"> b</font></bgfont>"},
    };
    expectConversions(std::begin(cases), std::end(cases));
}

TEST(ConvertIrcCodes, HexColourCodes)
{
    const ConvertCase cases[] = {
        // RRGGBB as sent; the markup holds blue, green, red.
        {u"^DFF8000x", u"<font color=\"#0080ff\"> x</font>"},
        {u"^Dff8000,000080x",
         u"<font color=\"#0080ff\"> <bgfont color=\"#800000\"> x</font></bgfont>"},
        // Six digits or nothing: a short one is text, and ends the colours like a bare ^C.
        {u"^C4a^Dff80x", u"<font color=\"red\"> a</font>ff80x"},
        {u"^D12345", u"12345"},
        {u"^D123456,789", u"<font color=\"#563412\"> ,789</font>"},
        {u"^D1234567", u"<font color=\"#563412\"> 7</font>"},
        {u"^Dgggggg", u"gggggg"},
        // It keeps a background set before, like a colour code without one.
        {u"^C4,2a^D00ff00b", u"<font color=\"red\"> <bgfont color=\"blue\"> a</font>"
                             u"<font color=\"#00ff00\"> b</font></bgfont>"},
        {u"^D00ff00a^C4b", u"<font color=\"#00ff00\"> a</font><font color=\"red\"> b</font>"},
    };
    expectConversions(std::begin(cases), std::end(cases));
}

TEST(ConvertIrcCodes, StylesToggle)
{
    const ConvertCase cases[] = {
        {u"^Ba^Bb^Oc", u"<b>a</b>bc"},
        {u"^Bbold^B plain ^Bbold", u"<b>bold</b> plain <b>bold</b>"},
        {u"^_u", u"<u>u</u>"},
        {u"^_a^_b", u"<u>a</u>b"},
        {u"^]a^]b", u"<i>a</i>b"},
        {u"^^a^^b", u"<s>a</s>b"},
        {u"^Qa^Qb", u"<tt>a</tt>b"},
        {u"^Va^Vb", u"<rev>a</rev>b"},
        {u"^B^B^Bx", u"<b></b><b>x</b>"},
        // Styles overlap freely: each closes by its own code.
        {u"^Bbold ^_both^B under^_ plain", u"<b>bold <u>both</b> under</u> plain"},
        {u"\u0016rev\u001Dit\u0001", u"<rev>rev<i>it\u0001</i></rev>"},
        {u"^B^_^C4x", u"<b><u><font color=\"red\"> x</font></b></u>"},
        {u"^C4,2^B^_x^Oy", u"<font color=\"red\"> <bgfont color=\"blue\"> <b><u>x</font></bgfont>"
                           u"</b></u>y"},
        // A reset and the end close in one order: colours, then the styles.
        {u"^Q^V^^^]^_^B^C4x^Oy",
         u"<tt><rev><s><i><u><b><font color=\"red\"> x</font></b></u></i></s></tt></rev>y"},
        {u"^V^C3,13x", u"<rev><font color=\"green\"> <bgfont color=\"fuchsia\"> x</font>"
                       u"</bgfont></rev>"},
        {u"^O^Oplain", u"plain"},
        // Other control characters pass through.
        {u"\u0001ACTION\u0001\u0007\u001b", u"\u0001ACTION\u0001\u0007\u001b"},
        {u"a<b>&c", u"a<b>&c"},
        {u"", u""},
    };
    expectConversions(std::begin(cases), std::end(cases));
}

TEST(ConvertIrcCodes, ExaminesOnlyTheGivenLength)
{
    const QString text = codes(u"^C4ab^Bc");
    EXPECT_EQ(convertIrcCodes(text, 0), QString());
    EXPECT_EQ(convertIrcCodes(text, 3), u"<font color=\"red\"> a</font>"_s);
    // The number is read only within the length: "^C1" of "^C12x" is black, not navy.
    EXPECT_EQ(convertIrcCodes(codes(u"^C12x"), 2), u"<font color=\"black\"> </font>"_s);
    EXPECT_EQ(convertIrcCodes(codes(u"^D123456x"), 6), u"12345"_s);
    // Lengths beyond the text or below zero are held to the text.
    EXPECT_EQ(convertIrcCodes(text, 1000), convertIrcCodes(text));
    EXPECT_EQ(convertIrcCodes(text, -5), QString());
}

struct ParseCase {
    const char16_t* input;
    bool ok;
    qsizetype consumed;
    int foreground;
    int background;
};

TEST(ParseColourNumber, ReadsForegroundAndBackground)
{
    const ParseCase cases[] = {
        {u"", false, 0, ColourUnset, ColourUnset},
        {u"x", false, 0, ColourUnset, ColourUnset},
        {u",5", false, 0, ColourUnset, ColourUnset},
        {u"4", true, 1, 4, ColourUnset},
        {u"04red", true, 2, 4, ColourUnset},
        {u"4,1x", true, 3, 4, 1},
        {u"7,05x", true, 4, 7, 5},
        {u"5,x", true, 1, 5, ColourUnset},
        {u"5,", true, 1, 5, ColourUnset},
        {u"1,2,3x", true, 3, 1, 2},
        {u"123x", true, 2, 12, ColourUnset},
        {u"1234567", true, 2, 12, ColourUnset},
        {u"4,123", true, 4, 4, 12},
        {u"15,14", true, 5, 15, 14},
        {u"15,15", true, 5, 15, 15},
        {u"16,3", true, 4, 16, 3},
        {u"99,99", true, 5, 99, 99},
        {u"1,,,,,,", true, 1, 1, ColourUnset},
        {u"000015", true, 2, 0, ColourUnset},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        const ColourNumber n = parseColourNumber(QString::fromUtf16(c.input));
        EXPECT_EQ(n.ok, c.ok);
        EXPECT_EQ(n.consumed, c.consumed);
        EXPECT_EQ(n.foreground, c.foreground);
        EXPECT_EQ(n.background, c.background);
    }
}

TEST(ParseHexColour, ReadsSixDigitsAndAnOptionalBackground)
{
    struct Case {
        const char16_t* input;
        bool ok;
        qsizetype consumed;
        std::uint32_t foreground;
        bool hasBackground;
        std::uint32_t background;
    };
    const Case cases[] = {
        {u"", false, 0, 0, false, 0},
        {u"12345", false, 0, 0, false, 0},
        {u"12345g", false, 0, 0, false, 0},
        {u",123456", false, 0, 0, false, 0},
        {u"aBcDeF", true, 6, 0xabcdef, false, 0},
        {u"1234567", true, 6, 0x123456, false, 0},
        {u"123456,", true, 6, 0x123456, false, 0},
        {u"123456,65432", true, 6, 0x123456, false, 0},
        {u"123456,654321x", true, 13, 0x123456, true, 0x654321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        const HexColourNumber n = parseHexColour(QString::fromUtf16(c.input));
        EXPECT_EQ(n.ok, c.ok);
        EXPECT_EQ(n.consumed, c.consumed);
        EXPECT_EQ(n.foreground, c.foreground);
        EXPECT_EQ(n.hasBackground, c.hasBackground);
        EXPECT_EQ(n.background, c.background);
    }
}

TEST(IrcColourTable, MapsEveryNumberToItsColour)
{
    const char16_t* names[] = {u"white",  u"black",   u"blue",   u"green", u"red",  u"maroon",
                               u"purple", u"orange",  u"yellow", u"lime",  u"teal", u"aqua",
                               u"navy",   u"fuchsia", u"gray",   u"silver"};
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const QString number = QString::number(n);
        EXPECT_EQ(convertIrcCodes(codes(u"^C") + number + u"x"_s),
                  u"<font color=\""_s + QString::fromUtf16(names[n]) + u"\"> x</font>"_s);
    }
    // Some of the extended colours, written as the markup reads them (blue, green, red).
    const ConvertCase extended[] = {
        {u"^C28x", u"<font color=\"#000074\"> x</font>"},
        {u"^C40x", u"<font color=\"#0000b5\"> x</font>"},
        {u"^C59x", u"<font color=\"#ff8c00\"> x</font>"},
        {u"^C75x", u"<font color=\"#bc59ff\"> x</font>"},
        {u"^C87x", u"<font color=\"#d394ff\"> x</font>"},
        {u"^C91x", u"<font color=\"#363636\"> x</font>"},
    };
    expectConversions(std::begin(extended), std::end(extended));
}

TEST(StripIrcCodes, RemovesCodesAndKeepsText)
{
    const ConvertCase cases[] = {
        {u"^C12,34,56text", u",56text"},
        {u"^C4^Bbold", u"bold"},
        {u"^C4red", u"red"},
        {u"^C4,1x", u"x"},
        {u"^C,5x", u",5x"},
        {u"^C5,x", u",x"},
        {u"^C1234567890x", u"34567890x"},
        {u"^Cx", u"x"},
        {u"^C^C4x", u"x"},
        {u"a^C", u"a"},
        {u"a^C45", u"a"},
        {u"^Ba^_b^Oc", u"abc"},
        {u"^]it^] ^^struck^^ ^Qmono^Q ^Vrev^V", u"it struck mono rev"},
        {u"^Dff8000,000080x^D12y", u"x12y"},
        {u"\u0016rev\u001Dit\u0001", u"revit\u0001"},
        {u"\u0001ACTION\u0001\u0007", u"\u0001ACTION\u0001\u0007"},
        {u"a<b>", u"a<b>"},
        {u"", u""},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(stripIrcCodes(codes(c.input)), codes(c.expected));
    }
}

TEST(StripIrcCodes, ExaminesOnlyTheGivenLength)
{
    const QString text = codes(u"^C4ab^Bc");
    EXPECT_EQ(stripIrcCodes(text, 3), u"a"_s);
    EXPECT_EQ(stripIrcCodes(codes(u"a^C45x"), 4), u"a"_s);
    // "^C4" within the length, so "5" is text.
    EXPECT_EQ(stripIrcCodes(codes(u"a^C45x"), 3), u"a"_s);
    EXPECT_EQ(stripIrcCodes(codes(u"^D123456x"), 6), u"12345"_s);
    EXPECT_EQ(stripIrcCodes(text, 1000), stripIrcCodes(text));
    EXPECT_EQ(stripIrcCodes(text, -1), QString());
}

TEST(StripIrcCodes, KeepsWhatTheConversionShows)
{
    // The plain text of a line is the text of its markup without the tags and the blank
    // each colour tag carries.
    const char16_t* inputs[] = {u"^C4,2a^C3b^C,5c", u"^C123x^C5,y", u"^Bb^B^_u^_^]i^]",
                                u"^D123456,789z", u"^C99,99w^O^Vv"};
    for (const char16_t* input : inputs) {
        SCOPED_TRACE(QString::fromUtf16(input).toStdString());
        QString shown = convertIrcCodes(codes(input));
        shown.remove(QRegularExpression(u"<[^>]*> ?"_s));
        EXPECT_EQ(stripIrcCodes(codes(input)), shown);
    }
}

TEST(EscapeMarkup, EscapesAngleBracketsOnly)
{
    const ConvertCase cases[] = {
        {u"a<b>&c", u"a&lt;b&gt;&c"},
        {u"<<>>", u"&lt;&lt;&gt;&gt;"},
        {u"&lt;", u"&lt;"},
        {u"\u0003\u00e9\U0001F600", u"\u0003\u00e9\U0001F600"},
        {u"", u""},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(escapeMarkup(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
    }
}

TEST(EscapeMarkup, ThenConvertKeepsTypedBracketsAsText)
{
    EXPECT_EQ(convertIrcCodes(escapeMarkup(codes(u"^B<b>^Bx"))), u"<b>&lt;b&gt;</b>x"_s);
}

} // namespace
} // namespace tavlo
