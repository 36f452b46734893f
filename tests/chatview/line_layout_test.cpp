/*
 * Checks how a chat line with markup is split into words and placed in rows, using fixed character
 * widths so that positions can be worked out by hand. Tests that go through place() draw the line
 * into a collecting painter, measure it again and compare the words handed over. The others call
 * drawLine or measureLine directly, to shift the origin or change the row height.
 */
#include "chatview/line_layout.h"

#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

namespace tavlo {
namespace {

using test::CollectingPainter;
using test::DrawnWord;
using test::FakeMeasurer;

// Draws `line` into an area at (0, 0) so that row boxes read in layout coordinates.
std::vector<DrawnWord> place(const QString& line, int width, FakeMeasurer& m, int* height = nullptr)
{
    CollectingPainter painter;
    const LineMetrics metrics = drawLine(line, m, LayoutArea{0, 0, width}, 0, painter);
    // ASSERT can't be used here, as it returns without a value and this function returns the
    // words. A mismatch is reported and the caller still gets its words.
    EXPECT_EQ(metrics.height, measureLine(line, m, width).height)
        << "measuring and drawing disagree";
    if (height != nullptr) {
        *height = metrics.height;
    }
    return painter.words;
}

// One expected word in layout coordinates. The bottom is not stored: the test derives it as top +
// 16, the fake's default row height.
struct Placed {
    const char16_t* text;
    int left;
    int top;
    int right; // the row box's right edge: R of the line
};

// A line, the width offered, and the height and words that must come back. With no words the
// height still counts, since an empty line takes one row.
struct LayoutCase {
    const char* name;
    const char16_t* line;
    int width;
    int height;
    std::vector<Placed> words;
};

// Plain characters are 10 wide, bold 12; a plain space 4, a bold one 6; rows 16 high.
TEST(LineLayout, PlacesWordsInRows)
{
    // A word after a space wraps only when it would pass R, so one ending exactly there stays: 40
    // + 4 + 50 = 94. A word too wide for its own row raises R instead: 15 characters make it 150,
    // and a later word ending at 64 + 60 = 124 then fits. A word with no space before it is not
    // moved, so bold "bbbbbbbb" runs from 80 to 176 while R stays 100.
    const LayoutCase cases[] = {
        {"third word wraps: 84 + 4 + 40 > 100",
         u"abcd abcd abcd",
         100,
         32,
         {{u"abcd", 0, 0, 100}, {u"abcd", 44, 0, 100}, {u"abcd", 0, 16, 100}}},
        {"a word exactly reaching R stays",
         u"abcd abcde",
         94,
         16,
         {{u"abcd", 0, 0, 94}, {u"abcde", 44, 0, 94}}},
        {"over-wide word widens R for the rest of the line",
         u"abcdefghijklmno abcdef abcdef",
         100,
         32,
         {{u"abcdefghijklmno", 0, 0, 150}, {u"abcdef", 0, 16, 150}, {u"abcdef", 64, 16, 150}}},
        {"over-wide word after a space starts a new row",
         u"ab abcdefghijklmno",
         100,
         32,
         {{u"ab", 0, 0, 100}, {u"abcdefghijklmno", 0, 16, 150}}},
        {"glued word never moves down",
         u"abcdefgh<b>bbbbbbbb",
         100,
         16,
         {{u"abcdefgh", 0, 0, 100}, {u"bbbbbbbb", 80, 0, 100}}},
        {"the space is measured in the word's font",
         u"<b>aa</b> b",
         100,
         16,
         {{u"aa", 0, 0, 100}, {u"b", 28, 0, 100}}},
        {"a bold word after a plain one gets a bold space",
         u"aa <b>b</b>",
         100,
         16,
         {{u"aa", 0, 0, 100}, {u"b", 26, 0, 100}}},
        {"leading white space indents by one space", u"  a", 100, 16, {{u"a", 4, 0, 100}}},
        {"line break", u"ab<br>cd", 100, 32, {{u"ab", 0, 0, 100}, {u"cd", 0, 16, 100}}},
        {"break at the end adds a row", u"ab<br>", 100, 32, {{u"ab", 0, 0, 100}}},
        {"paragraph at the start adds nothing", u"<p>ab", 100, 16, {{u"ab", 0, 0, 100}}},
        {"paragraph in the middle adds a row and a half",
         u"ab<p>cd",
         100,
         40,
         {{u"ab", 0, 0, 100}, {u"cd", 0, 24, 100}}},
        {"paragraph after white space is not at the start",
         u" <p>ab",
         100,
         40,
         {{u"ab", 0, 24, 100}}},
        {"break cancels the space after it",
         u"ab <br> cd",
         100,
         32,
         {{u"ab", 0, 0, 100}, {u"cd", 0, 16, 100}}},
        {"entities are measured decoded",
         u"&lt;nick&gt; hi",
         100,
         16,
         {{u"<nick>", 0, 0, 100}, {u"hi", 64, 0, 100}}},
        {"an image tag is one word glued to the one before, with the space it swallowed",
         u"a <img src=x> b",
         300,
         16,
         {{u"a", 0, 0, 300}, {u"<img src=x> ", 10, 0, 300}, {u"b", 130, 0, 300}}},
        {"an image tag keeps all the white space after it; the next word stays glued",
         u"a <img>\t  bc </img> d",
         100,
         16,
         {{u"a", 0, 0, 100},
          {u"<img>\t  ", 10, 0, 100},
          {u"bc", 90, 0, 100},
          {u"</img> ", 110, 0, 100},
          {u"d", 180, 0, 100}}},
        {"an image tag at the end keeps its white space",
         u"<img x> ",
         100,
         16,
         {{u"<img x> ", 0, 0, 100}}},
        {"an image tag without white space after it",
         u"<img x>b",
         100,
         16,
         {{u"<img x>", 0, 0, 100}, {u"b", 70, 0, 100}}},
        {"shown non-tags",
         u"<x>y</x>z",
         100,
         16,
         {{u"<x>", 0, 0, 100}, {u"y", 30, 0, 100}, {u"z", 40, 0, 100}}},
        {"empty line is one row", u"", 100, 16, {}},
        {"white space only is one row", u" \t ", 100, 16, {}},
        {"tags only are one row", u"<b></b><font color=\"red\"></font>", 100, 16, {}},
        {"zero width still lays words out", u"a b", 0, 32, {{u"a", 0, 0, 10}, {u"b", 0, 16, 10}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMeasurer m;
        int height = 0;
        const std::vector<DrawnWord> words = place(QString::fromUtf16(c.line), c.width, m, &height);
        EXPECT_EQ(height, c.height);
        // Ends the whole test, not just this case, when the counts differ: the loop below uses one
        // index for both lists and could run past the end of the shorter.
        ASSERT_EQ(words.size(), c.words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(words[i].text, QString::fromUtf16(c.words[i].text));
            EXPECT_EQ(words[i].rowBox.left, c.words[i].left);
            EXPECT_EQ(words[i].rowBox.top, c.words[i].top);
            EXPECT_EQ(words[i].rowBox.right, c.words[i].right);
            EXPECT_EQ(words[i].rowBox.bottom, c.words[i].top + 16);
        }
    }
}

TEST(LineLayout, ParagraphSpacingTruncates)
{
    FakeMeasurer m;
    m.row = 15;
    // The paragraph adds one and a half rows in whole pixels: 15 * 3 / 2 = 22. The default row of
    // 16 gives an even 24 and would not show the rounding.
    const LineMetrics metrics = measureLine(u"a<p>b", m, 100);
    EXPECT_EQ(metrics.rowHeight, 15);
    EXPECT_EQ(metrics.height, 15 + 22);
}

TEST(LineLayout, HandsStyleColoursAndSpacesToThePainter)
{
    FakeMeasurer m;
    // Closing the inner font returns to red, and closing the outer one to black. The double space
    // between f and g is laid out as one.
    const QString line = u"<font color=\"red\">a <font color=\"blue\">b </font>c </font>d "
                         u"<b>e</b> <bgfont color=\"navy\">f  g</bgfont> hhhhhhh"_qs;
    const std::vector<DrawnWord> words = place(line, 100, m);
    ASSERT_EQ(words.size(), 8u);
    const Colour red = rgb(255, 0, 0), blue = rgb(0, 0, 255), black = rgb(0, 0, 0);
    const Colour white = rgb(255, 255, 255), navy = rgb(0, 0, 128);
    struct Expect {
        const char16_t* text;
        Colour colour;
        Colour background;
        StyleFlags style;
        bool space;
        int spaceLeft;
    };
    // With 10 wide letters and 4 wide spaces, the spaces before b, c and d start at 10, 24 and 38.
    // The one before e is bold: 52 + 6 puts e at 58, and it ends at 70, where the plain space
    // before f starts. g ends at 98, so hhhhhhh would reach 172 and wraps.
    const Expect expected[] = {
        {u"a", red, white, 0, false, 0},
        {u"b", blue, white, 0, true, 10},
        {u"c", red, white, 0, true, 24},
        {u"d", black, white, 0, true, 38},
        {u"e", black, white, StyleBold, true, 52},
        {u"f", black, navy, 0, true, 70},
        {u"g", black, navy, 0, true, 84},
        // Wrapped to a new row: the dropped space is not drawn.
        {u"hhhhhhh", black, white, 0, false, 0},
    };
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawnWord& w = words[i];
        EXPECT_EQ(w.text, QString::fromUtf16(expected[i].text));
        EXPECT_EQ(w.textColour, expected[i].colour);
        EXPECT_EQ(w.backgroundColour, expected[i].background);
        EXPECT_EQ(w.style, expected[i].style);
        EXPECT_EQ(w.drawSpace, expected[i].space);
        if (w.drawSpace) {
            // The space sits directly before the word on the same row.
            EXPECT_EQ(w.spaceBox.left, expected[i].spaceLeft);
            EXPECT_EQ(w.spaceBox.right, w.rowBox.left);
            EXPECT_EQ(w.spaceBox.top, w.rowBox.top);
            EXPECT_EQ(w.spaceBox.bottom, w.rowBox.bottom);
        }
        EXPECT_EQ(w.width, int(w.text.size()) * ((w.style & StyleBold) ? 12 : 10));
    }
    EXPECT_EQ(words[7].rowBox.top, 16);
}

TEST(LineLayout, EachLineStartsInTheDefaultStyle)
{
    FakeMeasurer m;
    // The three tags are still open when this line ends. The second call shares the measurer and
    // must not inherit bold, red or blue.
    place(u"<b><font color=\"red\"><bgfont color=\"blue\">open"_qs, 100, m);
    const std::vector<DrawnWord> next = place(u"plain"_qs, 100, m);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].style, 0);
    EXPECT_EQ(next[0].textColour, DefaultTextColour);
    EXPECT_EQ(next[0].backgroundColour, DefaultBackgroundColour);
}

TEST(LineLayout, DrawsRelativeToTheAreaAndOrigin)
{
    FakeMeasurer m;
    CollectingPainter painter;
    // The origin is added to the area's top, so the first row runs from 1 - 20 = -19 to -3 and is
    // still handed to the painter. The area's left shifts x: the second word is at 1 + 40 + 4 =
    // 45, and R is 1 + 100 = 101.
    drawLine(u"abcd abcd abcd"_qs, m, LayoutArea{1, 1, 100}, -20, painter);
    ASSERT_EQ(painter.words.size(), 3u);
    EXPECT_EQ(painter.words[0].rowBox, (PixelBox{1, -19, 101, -3}));
    EXPECT_EQ(painter.words[1].rowBox, (PixelBox{45, -19, 101, -3}));
    EXPECT_EQ(painter.words[1].spaceBox, (PixelBox{41, -19, 45, -3}));
    EXPECT_EQ(painter.words[2].rowBox, (PixelBox{1, -3, 101, 13}));
}

TEST(LineLayout, HeightIsBoundedWhateverTheLineHolds)
{
    FakeMeasurer m;
    // Tall rows make the sum grow fast: 200 of them come to 3276800, and the height returned is
    // held at MaxLineHeight.
    m.row = 1 << 14;
    QString line;
    for (int i = 0; i < 200; ++i) {
        line += u"<br>";
    }
    EXPECT_EQ(measureLine(line, m, 100).height, MaxLineHeight);
}

} // namespace
} // namespace tavlo
