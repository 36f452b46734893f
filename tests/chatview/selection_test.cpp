// The plain text of lines, the selection over them, where a point falls in the text, the
// marks the painter gets, and the links found when a line is added: all without a window.

#include "chatview/chat_view_model.h"
#include "chatview/text_selection.h"

#include "fake_measurer.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace tavlo {
namespace {

using test::FakeMeasurer;

// "pal (12:00): hello there wrapped words" in six rows of a 100-pixel area (10 pixels a
// character, 4 a space, 16 a row): "pal" | "(12:00):" | "hello" | "there" | "wrapped" | "words".
const QString MessageLine =
    u"<font color=\"blue\">pal </font><font color=\"gray\">(12:00)</font>: hello there "
    u"wrapped words"_qs;
const QString MessagePlain = u"pal (12:00): hello there wrapped words"_qs;
const QString BoldLine = u"<font color=\"red\">&lt;b&gt;</font> <b>bold</b> end"_qs;
const QString BoldPlain = u"<b> bold end"_qs;

TEST(PlainText, IsTheLineAsShownWithoutMarkup)
{
    struct Case {
        const char16_t* markup;
        const char16_t* plain;
    };
    const Case cases[] = {
        {u"", u""},
        {u"   ", u""},
        {u"one  two\tthree", u"one two three"},
        {u"<b>bold</b>text", u"boldtext"}, // no white space: one word on screen
        {u"<font color=\"red\">red</font> <u>under</u>", u"red under"},
        {u"&lt;nick&gt; hi &amp;", u"<nick> hi &amp;"},
        {u"first<br>second", u"first second"}, // a row break parts the words
        {u"<p>para<p>graph", u"para graph"},
        {u"<x>shown</x> end", u"<x>shown end"}, // not a tag: shown; its close dropped
        {u"<bgfont color=\"#77ffff\"><font color=\"blue\">me </font>: hi</bgfont>", u"me : hi"},
    };
    for (const Case& c : cases) {
        const QString markup = QString::fromUtf16(c.markup);
        SCOPED_TRACE(markup.toStdString());
        EXPECT_EQ(plainTextOf(markup), QString::fromUtf16(c.plain));
    }
    EXPECT_EQ(plainTextOf(MessageLine), MessagePlain);
    EXPECT_EQ(plainTextOf(BoldLine), BoldPlain);
}

class SelectionModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.resize(102, 400, fake);
        model.addLine(MessageLine, fake, shared);
        model.addLine(BoldLine, fake, shared);
    }
    FakeMeasurer fake;
    ChatViewShared shared;
    ChatViewModel model;
};

TEST_F(SelectionModel, CopiesThePlainTextAcrossWrappedAndColouredLines)
{
    struct Case {
        TextPosition from, to;
        const char16_t* text;
    };
    const Case cases[] = {
        {{0, 0}, {0, 3}, u"pal"},
        {{0, 4}, {0, 12}, u"(12:00):"}, // across a row break and two colours
        {{0, 13}, {1, 3}, u"hello there wrapped words\n<b>"},
        {{1, 3}, {0, 13}, u"hello there wrapped words\n<b>"}, // dragged upwards
        {{0, 0}, {1, 12}, u"pal (12:00): hello there wrapped words\n<b> bold end"},
        {{0, 38}, {1, 0}, u"\n"}, // just the line end
        {{1, 4}, {1, 8}, u"bold"},
        {{1, 4}, {1, 400}, u"bold end"}, // an offset past the end is the end
        {{0, 5}, {0, 5}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        model.selection().select(c.from, c.to);
        EXPECT_EQ(model.selectedText(), QString::fromUtf16(c.text));
    }
    model.selection().clear();
    EXPECT_EQ(model.selectedText(), QString());
}

TEST_F(SelectionModel, APointFindsItsPlaceInTheLaidOutText)
{
    using Hit = ChatViewModel::Hit;
    struct Case {
        int x, y;
        Hit hit;
        std::optional<TextPosition> at;
    };
    // Row r of line 0 spans y 1 + 16r to 17 + 16r; line 1 starts at y 97.
    const Case cases[] = {
        {5, 5, Hit::Between, TextPosition{0, 0}},   // left half of "p"
        {7, 5, Hit::Between, TextPosition{0, 1}},   // right half of "p"
        {100, 5, Hit::Between, TextPosition{0, 3}}, // right of the row: its end
        {0, 20, Hit::Between, TextPosition{0, 4}},  // left of a wrapped row: its start
        {75, 20, Hit::Between, TextPosition{0, 11}},
        {40, 20, Hit::Character, TextPosition{0, 7}}, // the ":" inside "(12:00)"
        {90, 5, Hit::Character, std::nullopt},        // off the words
        {3, 99, Hit::Character, TextPosition{1, 0}},
        {500, 90, Hit::Between, TextPosition{0, 38}},
        {5, 300, Hit::Between, TextPosition{1, 12}}, // below the text: its end
        {5, 300, Hit::Character, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const std::optional<TextPosition> at = model.positionAt(c.x, c.y, fake, c.hit);
        ASSERT_EQ(at.has_value(), c.at.has_value());
        if (at) {
            EXPECT_EQ(at->line, c.at->line);
            EXPECT_EQ(at->offset, c.at->offset);
        }
    }
}

TEST(SelectionWords, AreRunsWithoutBlanks)
{
    struct Case {
        qsizetype offset;
        TextRange word;
    };
    const Case cases[] = {
        {0, {0, 3}},    {2, {0, 3}},    {3, {3, 3}},    {4, {4, 12}},   {11, {4, 12}},
        {13, {13, 18}}, {37, {33, 38}}, {38, {38, 38}}, {-1, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(wordAt(MessagePlain, c.offset), c.word);
    }
}

/// Keeps each word's text with its marks.
class MarkPainter : public LinePainter {
public:
    struct Drawn {
        QString text;
        std::vector<std::tuple<int, int, MarkKind>> marks;
    };
    std::vector<Drawn> words;
    void drawWord(const PlacedWord& w) override
    {
        Drawn drawn{w.text.toString(), {}};
        for (int i = 0; i < w.markCount; ++i) {
            drawn.marks.emplace_back(w.marks[i].from, w.marks[i].to, w.marks[i].kind);
        }
        words.push_back(std::move(drawn));
    }
};

TEST_F(SelectionModel, ThePainterGetsTheMarkedPartsOfEachWord)
{
    model.selection().select(TextPosition{0, 1}, TextPosition{0, 6});
    MarkPainter painter;
    model.paint(fake, painter);
    ASSERT_GE(painter.words.size(), 3u);
    using M = std::vector<std::tuple<int, int, MarkKind>>;
    EXPECT_EQ(painter.words[0].text, u"pal"_qs);
    EXPECT_EQ(painter.words[0].marks, (M{{1, 3, MarkKind::Selected}}));
    // "(12:00)" wrapped, so no space is drawn before it and the mark starts at its first unit.
    EXPECT_EQ(painter.words[1].marks, (M{{0, 2, MarkKind::Selected}}));
    EXPECT_TRUE(painter.words[2].marks.empty());
    for (size_t i = 3; i < painter.words.size(); ++i) {
        EXPECT_TRUE(painter.words[i].marks.empty()) << painter.words[i].text.toStdString();
    }

    // On one row, the space between two selected words is selected too.
    model.selection().select(TextPosition{1, 0}, TextPosition{1, 8});
    painter.words.clear();
    model.paint(fake, painter);
    const auto bold =
        std::find_if(painter.words.begin(), painter.words.end(),
                     [](const MarkPainter::Drawn& d) { return d.text == u"bold"_qs; });
    ASSERT_NE(bold, painter.words.end());
    EXPECT_EQ(bold->marks, (M{{-1, 4, MarkKind::Selected}}));
}

TEST_F(SelectionModel, LinksAreFoundWhenALineIsAddedAndMarkedAtPaint)
{
    EXPECT_TRUE(model.lines().at(0).links.empty());
    // The highlight's "#77ffff" is markup, not a channel.
    model.addLine(u"<bgfont color=\"#77ffff\">see (http://a.org/x). or #tavlo</bgfont>"_qs, fake,
                  shared);
    const StoredLine& line = model.lines().at(2);
    ASSERT_EQ(line.links.size(), 2u);
    const QString plain = model.plainLine(2);
    EXPECT_EQ(plain.sliced(line.links[0].start, line.links[0].length), u"http://a.org/x"_qs);
    EXPECT_EQ(line.links[0].kind, LinkKind::Url);
    EXPECT_EQ(plain.sliced(line.links[1].start, line.links[1].length), u"#tavlo"_qs);
    EXPECT_EQ(line.links[1].kind, LinkKind::Channel);

    const std::optional<LinkSpan> link = model.linkAt(TextPosition{2, line.links[0].start + 3});
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, line.links[0]);
    EXPECT_FALSE(model.linkAt(TextPosition{2, 0}).has_value());

    MarkPainter painter;
    model.paint(fake, painter);
    const auto url =
        std::find_if(painter.words.begin(), painter.words.end(),
                     [](const MarkPainter::Drawn& d) { return d.text.contains(u"http"); });
    ASSERT_NE(url, painter.words.end());
    using M = std::vector<std::tuple<int, int, MarkKind>>;
    // The word "(http://a.org/x)." underlines all but its brackets and the full stop.
    EXPECT_EQ(url->marks, (M{{1, 15, MarkKind::Link}}));
}

TEST(MessageNick, IsTheFirstWordBeforeTheTimeStamp)
{
    struct Case {
        const char16_t* plain;
        qsizetype length;
    };
    const Case cases[] = {
        {u"pal (12:00): hi", 3},
        {u"pal (12:00):* waves", 3},
        {u"(12:00): topic", 0},
        {u"<-- pal (12:00): a notice", 0},
        {u"pal", 0},
        {u"pal (see the long bracket over here ok): x", 0},
        {u"* Now talking in #c", 0},
    };
    for (const Case& c : cases) {
        const QString plain = QString::fromUtf16(c.plain);
        SCOPED_TRACE(plain.toStdString());
        EXPECT_EQ(messageNickLength(plain), c.length);
    }
}

} // namespace
} // namespace tavlo
