/*
 * Checks how the markup in a chat line becomes drawing state. A line is cut into tokens, and these
 * are applied in order to a StyleState, which gathers style flags, a reverse switch and separate
 * stacks for text and background colours. The tests mostly read the state left after the last
 * token, so the order of the tags decides what they expect. Further tests look at both ends of
 * that path: colour names and attribute values becoming Colour numbers, and style flags becoming
 * the size, weight and switches of a font.
 */
#include "chatview/style_state.h"

#include "presentation/colour_codes.h"
#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

// Applies the tokens up to End, which itself is not applied, and returns the state they leave. The
// tokenizer and apply() are given the same line.
StyleState styleAfter(const QString& line)
{
    StyleState state;
    MarkupTokenizer tokens(line);
    for (Token t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
        state.apply(line, t);
    }
    return state;
}

struct StyleCase {
    const char16_t* line;
    StyleFlags flags;
    Colour text;
    Colour background;
    // The first coloured font tag leaves 2 entries, not 1, because the starting colour is saved
    // beneath the new one. A second tag makes 3, and one closing tag then goes back to 2 with the
    // first colour showing. Background tags do not change this number.
    int textStack;
};

constexpr Colour Red = rgb(255, 0, 0);
constexpr Colour Blue = rgb(0, 0, 255);
constexpr Colour Black = rgb(0, 0, 0);
constexpr Colour White = rgb(255, 255, 255);

TEST(StyleState, TagsSetFlagsAndColours)
{
    // Hex digits are read as one number whose low byte is red, the reverse of HTML: #77ffff gives
    // red 255, green 255, blue 0x77. Reading stops at the first character that is not a hex digit,
    // so #12g4 is 0x12, and the low 24 bits count, so #123456789 is 0x456789. An unknown colour
    // name still pushes, as black, which is why that row expects 2 entries.
    const StyleCase cases[] = {
        {u"", 0, Black, White, 0},
        {u"<b>", StyleBold, Black, White, 0},
        // Flags, not counters; "strong" shares bold, "em" shares italic.
        {u"<b><b>x</b>", 0, Black, White, 0},
        {u"<strong>x</b>", 0, Black, White, 0},
        {u"<b></strong>", 0, Black, White, 0},
        {u"<i><em>", StyleItalic, Black, White, 0},
        {u"<em></i>", 0, Black, White, 0},
        {u"<u><sup><sub>", StyleUnderline | StyleSuperscript | StyleSubscript, Black, White, 0},
        {u"<u><sup><sub></sup>", StyleUnderline | StyleSubscript, Black, White, 0},
        {u"<b><br><p><img x></b >", StyleBold, Black, White, 0},
        {u"<s><tt>", StyleStrikeThrough | StyleMonospace, Black, White, 0},
        {u"<s><tt></s>", StyleMonospace, Black, White, 0},
        {u"<i><s></s><s>", StyleItalic | StyleStrikeThrough, Black, White, 0},
        {u"<b>a<u>b</b>", StyleUnderline, Black, White, 0},
        // Reverse swaps what is drawn, not what the colour tags set.
        {u"<rev>", 0, White, Black, 0},
        {u"<rev></rev>", 0, Black, White, 0},
        {u"<rev><rev>", 0, White, Black, 0},
        {u"<font color=\"red\"><rev>", 0, White, Red, 2},
        {u"<rev><font color=\"red\"><bgfont color=\"blue\">", 0, Blue, Red, 2},
        {u"<rev><font color=\"red\"></rev>", 0, Red, White, 2},
        {u"<rev><font color=\"red\"></font>", 0, White, Black, 1},
        // Colour attributes.
        {u"<font color=\"red\">", 0, Red, White, 2},
        {u"<FONT COLOR=\"RED\">", 0, Red, White, 2},
        {u"<font color='red'>", 0, Red, White, 2},
        {u"<font color=red>", 0, Black, White, 2},
        {u"<font color='red'>x \"y\"", 0, Black, White, 2},
        {u"<font color=\"unknown\">", 0, Black, White, 2},
        {u"<font color=\"\">", 0, Black, White, 2},
        {u"<font color=\"#77ffff\">", 0, rgb(255, 255, 0x77), White, 2},
        {u"<font color=#0000FF>", 0, Red, White, 2},
        {u"<font color=\"#\">", 0, Black, White, 2},
        {u"<font color=\"#123456789\">", 0, Colour(0x456789), White, 2},
        {u"<font color=\"#12g4\">", 0, Colour(0x12), White, 2},
        {u"<bgfont color=\"#77ffff\">", 0, Black, rgb(255, 255, 0x77), 0},
        {u"<bgfont color=\"navy\"><font color=\"blue\">", 0, Blue, rgb(0, 0, 128), 2},
        {u"<bgfont color=\"navy\"></bgfont>", 0, Black, White, 0},
        // Anything but exactly one blank before "color=" changes nothing.
        {u"<font color=\"red\"><font  color=\"blue\">", 0, Red, White, 2},
        {u"<font>", 0, Black, White, 0},
        {u"<font size=2>", 0, Black, White, 0},
        {u"<font>color=\"red\"", 0, Black, White, 0},
        {u"<bgfont  color=\"red\">", 0, Black, White, 0},
        // Closing colour tags pop, whether or not anything was pushed.
        {u"</font>", 0, Black, White, 0},
        {u"<font color=\"red\"></font></font>", 0, Black, White, 0},
        {u"<font color=\"red\"><font color=\"blue\"></font>", 0, Red, White, 2},
        {u"<font></font>", 0, Black, White, 0},
        {u"<font color=\"blue\"><font></font>", 0, Black, White, 1},
    };
    for (const StyleCase& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        const StyleState state = styleAfter(line);
        EXPECT_EQ(state.flags(), c.flags);
        EXPECT_EQ(state.textColour(), c.text);
        EXPECT_EQ(state.backgroundColour(), c.background);
        EXPECT_EQ(state.textStack().size(), c.textStack);
    }
}

TEST(StyleState, DeepNestingEndsInTheStartingColour)
{
    QString line;
    for (int i = 0; i < 25; ++i) {
        // Even steps are red, so the last of the 25 tags, i = 24, is red too. Without a limit they
        // would leave 26 entries, the starting colour and 25 more. The newest colour must still
        // show once the stack is full.
        line += i % 2 == 0 ? u"<font color=\"red\">x "_qs : u"<font color=\"blue\">x "_qs;
    }
    StyleState state;
    MarkupTokenizer tokens(line);
    for (Token t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
        state.apply(line, t);
        ASSERT_LE(state.textStack().size(), ColourStack::Capacity);
    }
    EXPECT_EQ(state.textStack().size(), ColourStack::Capacity);
    EXPECT_EQ(state.textColour(), Red);

    // Pops walk back down the saved colours; the bottom entry stays the starting colour.
    const QString close = u"</font>"_qs;
    bool space = false;
    const Token closing = nextToken(close, 0, space);
    // As many closing tags as opening ones must end on an empty stack, whatever became of the
    // entries at the limit.
    for (int i = 0; i < 25; ++i) {
        state.apply(close, closing);
    }
    EXPECT_EQ(state.textColour(), Black);
    EXPECT_EQ(state.textStack().size(), 0);
}

TEST(StyleState, ResetReturnsToTheLineStart)
{
    StyleState state =
        styleAfter(u"<b><i><s><tt><rev><font color=\"red\"><bgfont color=\"blue\">"_qs);
    state.reset();
    EXPECT_EQ(state.flags(), 0);
    // Reversal is checked apart from the flags because it is not one of them: a reverse tag leaves
    // flags() at 0.
    EXPECT_FALSE(state.reversed());
    EXPECT_EQ(state.textColour(), DefaultTextColour);
    EXPECT_EQ(state.backgroundColour(), DefaultBackgroundColour);
    EXPECT_EQ(state.textStack().size(), 0);
    EXPECT_EQ(state.backgroundStack().size(), 0);
    // A pop after the reset falls back to the default, not to what the old line pushed.
    const QString close = u"</font>"_qs;
    bool space = false;
    state.apply(close, nextToken(close, 0, space));
    EXPECT_EQ(state.textColour(), DefaultTextColour);
}

TEST(ColourNames, HaveTheirValuesInAnyCase)
{
    struct Case {
        const char16_t* name;
        unsigned r, g, b;
    };
    // The rows must stand in the order of IrcColourTable, because the loop uses one index for
    // both.
    const Case cases[] = {
        {u"white", 255, 255, 255},  {u"black", 0, 0, 0},       {u"blue", 0, 0, 255},
        {u"green", 0, 128, 0},      {u"red", 255, 0, 0},       {u"maroon", 128, 0, 0},
        {u"purple", 128, 0, 128},   {u"orange", 255, 165, 0},  {u"yellow", 255, 255, 0},
        {u"lime", 0, 255, 0},       {u"teal", 0, 128, 128},    {u"aqua", 0, 255, 255},
        {u"navy", 0, 0, 128},       {u"fuchsia", 255, 0, 255}, {u"gray", 128, 128, 128},
        {u"silver", 192, 192, 192},
    };
    ASSERT_EQ(std::size(cases), ColourNames.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString name = QString::fromUtf16(cases[i].name);
        SCOPED_TRACE(name.toStdString());
        // Red goes in the low byte and blue in the third: orange, 255, 165, 0, becomes 0x00A5FF.
        const Colour expected = Colour(cases[i].r | cases[i].g << 8 | cases[i].b << 16);
        EXPECT_EQ(colourByName(name), expected);
        EXPECT_EQ(colourByName(name.toUpper()), expected);
        // The order is the IRC colour numbering the colour-code conversion writes.
        EXPECT_EQ(colourByName(QStringView(IrcColourTable[i])), expected);
        EXPECT_EQ(colourValue(QStringLiteral("\"%1\">").arg(name)), expected);
    }
    // A name has to match in full, so a shorter or longer spelling of red does not count. Unknown
    // and empty names give black, which the result alone cannot tell from the name black.
    EXPECT_EQ(colourByName(u"grey"), Black);
    EXPECT_EQ(colourByName(u"re"), Black);
    EXPECT_EQ(colourByName(u"redd"), Black);
    EXPECT_EQ(colourByName(u""), Black);
}

TEST(FontForStyle, DerivesFromTheBaseFont)
{
    EXPECT_EQ(fontForStyle(0, 24), (StyleFont{24, 400, false, false}));
    EXPECT_EQ(fontForStyle(StyleBold | StyleItalic | StyleUnderline, 24),
              (StyleFont{24, 700, true, true}));
    // Raised and lowered text takes two thirds of the base size, rounded rather than cut off: 24
    // gives 16, and 13 gives 9 from 8.67.
    EXPECT_EQ(fontForStyle(StyleSuperscript, 24), (StyleFont{16, 400, false, false}));
    EXPECT_EQ(fontForStyle(StyleSubscript | StyleBold, 13), (StyleFont{9, 700, false, false}));
    EXPECT_EQ(fontForStyle(StyleStrikeThrough, 24),
              (StyleFont{24, 400, false, false, true, false}));
    EXPECT_EQ(fontForStyle(StyleMonospace | StyleItalic, 24),
              (StyleFont{24, 400, true, false, false, true}));
    EXPECT_EQ(fontForStyle(StyleFlags(StyleFontCount - 1), 10),
              (StyleFont{7, 700, true, true, true, true}));
}

} // namespace
} // namespace tavlo
