// Markup tokenizer, style state and line layout over arbitrary UTF-16 (the input bytes read as
// 16-bit units), with a fixed-rule measurer. Besides crashes and sanitizer reports it stops on
// any broken invariant: tokens stay inside the line and always advance, colour stacks never
// exceed their capacity, measuring and drawing agree, words stay inside their row unless glued
// to the word before, the height matches the rows, a balanced line ends in its start style,
// and the line store's total is the sum of its lines.

#include "chatview/line_layout.h"
#include "chatview/line_store.h"
#include "chatview/markup_tokenizer.h"
#include "chatview/scroll_arithmetic.h"
#include "chatview/style_state.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tavlo;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Widths depend on every unit and on bold, so words of one length still differ.
class RuleMeasurer : public TextMeasurer {
public:
    int row = 16;
    int rowHeight() override { return row; }
    int textWidth(QStringView text, StyleFlags style) override
    {
        int width = 0;
        for (QChar c : text) {
            width += 1 + (c.unicode() & 7);
        }
        return (style & StyleBold) != 0 ? 2 * width : width;
    }
    int spaceWidth(StyleFlags style) override { return (style & StyleBold) != 0 ? 5 : 3; }
};

struct Drawn {
    QString text;
    PixelBox box;
    int width;
    bool drawSpace;
    PixelBox spaceBox;
};

class KeepingPainter : public LinePainter {
public:
    std::vector<Drawn> words;
    void drawWord(const PlacedWord& w) override
    {
        words.push_back(Drawn{w.text.toString(), w.rowBox, w.width, w.drawSpace, w.spaceBox});
    }
};

// What the tokenizer alone says about a line: its words (decoded) with their pending-space
// flags, and the height that breaks after the last word add.
struct TokenWalk {
    std::vector<QString> words;
    std::vector<bool> spaced;
    qint64 trailingBreaks = 0; // in pixels, for a row height of `row`
    qint64 breaksWithoutWords = 0;
};

TokenWalk walkTokens(QStringView line, int row)
{
    TokenWalk walk;
    StyleState style;
    MarkupTokenizer tokens(line);
    qsizetype position = 0;
    for (;;) {
        const Token t = tokens.next();
        check(t.start >= position && t.start <= line.size(), "token starts inside the line");
        check(t.start + t.length <= t.next && t.next <= line.size(), "token ends inside");
        if (t.kind == TokenKind::End) {
            check(t.length == 0, "end has no length");
            break;
        }
        check(t.length > 0 && t.next > position, "tokens advance");
        position = t.next;
        const QStringView text = tokens.text(t);
        if (t.kind == TokenKind::Word || t.tag == TagCode::Image) {
            if (t.kind == TokenKind::Word) {
                for (qsizetype i = 0; i < text.size(); ++i) {
                    check(!isMarkupSpace(text[i].unicode()), "no white space inside a word");
                    check(i == 0 || text[i] != u'<', "\"<\" only starts a word");
                }
            }
            // An image tag shows as a word together with the white space it swallowed.
            const QStringView shown = tokens.shownText(t);
            const QString decoded = decodeWord(shown);
            check(decoded.size() <= shown.size(), "decoding never grows a word");
            check(hasEntity(shown) == (decoded != shown), "hasEntity agrees with decodeWord");
            walk.words.push_back(decoded);
            walk.spaced.push_back(tokens.spaceBefore());
            tokens.clearSpaceBefore();
            walk.trailingBreaks = 0;
            continue;
        }
        check(text.startsWith(u'<'), "a tag starts with \"<\"");
        if (t.kind == TokenKind::OpenTag && t.tag == TagCode::LineBreak) {
            walk.trailingBreaks += row;
            walk.breaksWithoutWords += row;
        } else if (t.kind == TokenKind::OpenTag && t.tag == TagCode::Paragraph && t.start != 0) {
            walk.trailingBreaks += 3 * qint64(row) / 2;
            walk.breaksWithoutWords += 3 * qint64(row) / 2;
        }
        style.apply(line, t);
        check(style.textStack().size() <= ColourStack::Capacity, "text stack bounded");
        check(style.backgroundStack().size() <= ColourStack::Capacity, "background stack bounded");
        check((style.textColour() >> 24) == 0 && (style.backgroundColour() >> 24) == 0,
              "colours are 0x00BBGGRR");
    }
    return walk;
}

void checkLayout(QStringView line, int areaWidth, int row)
{
    RuleMeasurer measurer;
    measurer.row = row;
    const TokenWalk walk = walkTokens(line, row);

    KeepingPainter painter;
    const int originY = -7;
    const LayoutArea area{1, 1, areaWidth};
    const LineMetrics drawn = drawLine(line, measurer, area, originY, painter);
    const LineMetrics measured = measureLine(line, measurer, areaWidth);
    check(drawn.height == measured.height && drawn.rowHeight == row, "measure equals draw");
    check(measured.height >= row, "at least one row");
    check(painter.words.size() == walk.words.size(), "the layout saw the tokenizer's words");

    int lastRight = area.left + areaWidth;
    int lastTop = area.top + originY;
    int lastEnd = area.left;
    for (size_t i = 0; i < painter.words.size(); ++i) {
        const Drawn& w = painter.words[i];
        check(w.text == walk.words[i], "same word text in both passes");
        check(w.box.bottom - w.box.top == row, "row boxes are one row high");
        check(w.box.right >= lastRight && w.box.right >= area.left + w.width, "R only grows");
        check(w.box.top >= lastTop, "rows go down");
        if (w.box.top == lastTop && i > 0) {
            check(w.box.left >= lastEnd, "words on a row do not overlap");
        }
        if (walk.spaced[i]) {
            check(w.box.left + w.width <= w.box.right, "a spaced word lies inside its row");
        } else if (w.box.top == lastTop) {
            check(w.box.left == lastEnd, "a glued word follows the word before it");
        } else {
            check(w.box.left == area.left, "a glued word starts a row only after a break");
        }
        if (w.drawSpace) {
            check(walk.spaced[i] && w.spaceBox.right == w.box.left && w.spaceBox.top == w.box.top &&
                      w.spaceBox.left <= w.spaceBox.right,
                  "the space sits before its word");
        }
        lastRight = w.box.right;
        lastTop = w.box.top;
        lastEnd = w.box.left + w.width;
    }
    qint64 expected = 0;
    if (painter.words.empty()) {
        expected = row + walk.breaksWithoutWords;
    } else {
        expected =
            (painter.words.back().box.top - (area.top + originY)) + row + walk.trailingBreaks;
    }
    check(measured.height == std::min<qint64>(expected, MaxLineHeight), "height is the rows");
}

// The colours the colour tags set, whatever reverse draws: reverse is a flag like bold, so a
// nested "</rev>" switches it off while colours opened inside the outer one are still open.
Colour setText(const StyleState& style)
{
    return style.reversed() ? style.backgroundColour() : style.textColour();
}

Colour setBackground(const StyleState& style)
{
    return style.reversed() ? style.textColour() : style.backgroundColour();
}

// A line whose every opening tag is closed in reverse order must leave the start style behind,
// and each closing colour tag within the stack's depth restores the colour before its tag.
void checkBalanced(const std::uint8_t* data, size_t size)
{
    static const char16_t* const opens[] = {u"<b>",
                                            u"<i>",
                                            u"<u>",
                                            u"<sup>",
                                            u"<sub>",
                                            u"<em>",
                                            u"<strong>",
                                            u"<font color=\"red\">",
                                            u"<font color='#12ab34'>",
                                            u"<bgfont color=\"navy\">",
                                            u"<s>",
                                            u"<tt>",
                                            u"<rev>",
                                            u"<font color=\"#000047\"> "};
    static const char16_t* const closes[] = {
        u"</b>",    u"</i>",    u"</u>",      u"</sup>", u"</sub>", u"</em>",  u"</strong>",
        u"</font>", u"</font>", u"</bgfont>", u"</s>",   u"</tt>",  u"</rev>", u"</font>"};
    constexpr size_t kinds = sizeof(opens) / sizeof(opens[0]);
    QString line;
    std::vector<size_t> open;
    for (size_t i = 0; i < size && i < 64; ++i) {
        const size_t kind = data[i] % (kinds + 2);
        if (kind == kinds && !open.empty()) {
            line += QString::fromUtf16(closes[open.back()]);
            open.pop_back();
        } else if (kind >= kinds) {
            line += u" w";
        } else {
            line += QString::fromUtf16(opens[kind]);
            open.push_back(kind);
        }
    }
    while (!open.empty()) {
        line += QString::fromUtf16(closes[open.back()]);
        open.pop_back();
    }

    StyleState style;
    std::vector<Colour> textBefore;
    std::vector<Colour> backgroundBefore;
    // Past the stack's capacity pushes save nothing, so restoring is exact only for a nesting
    // that never went deeper since the stack was last empty.
    bool textOverflowed = false;
    bool backgroundOverflowed = false;
    MarkupTokenizer tokens(line);
    for (Token t = tokens.next(); t.kind != TokenKind::End; t = tokens.next()) {
        const bool text = t.tag == TagCode::TextColour;
        const bool background = t.tag == TagCode::Background;
        if (t.kind == TokenKind::OpenTag && (text || background)) {
            std::vector<Colour>& before = text ? textBefore : backgroundBefore;
            before.push_back(text ? setText(style) : setBackground(style));
            if (before.size() >= size_t(ColourStack::Capacity)) {
                (text ? textOverflowed : backgroundOverflowed) = true;
            }
        }
        style.apply(line, t);
        if (t.kind == TokenKind::CloseTag && (text || background)) {
            std::vector<Colour>& before = text ? textBefore : backgroundBefore;
            bool& overflowed = text ? textOverflowed : backgroundOverflowed;
            if (!overflowed) {
                check((text ? setText(style) : setBackground(style)) == before.back(),
                      "a closing colour tag restores the colour before its tag");
            }
            before.pop_back();
            if (before.empty()) {
                overflowed = false;
            }
        }
    }
    check(style.flags() == 0, "balanced line ends without flags");
    check(!style.reversed(), "balanced line ends unreversed");
    check(style.textColour() == DefaultTextColour, "balanced line ends in the start colour");
    check(style.backgroundColour() == DefaultBackgroundColour, "and the start background");
}

void checkStore(QStringView line, int areaWidth)
{
    RuleMeasurer measurer;
    LineStore store;
    const qsizetype third = line.size() / 3;
    store.add(line.toString(), measurer, areaWidth);
    store.add(line.first(third).toString(), measurer, areaWidth, true);
    store.add(line.mid(third).toString(), measurer, areaWidth);
    measurer.row = 11;
    store.remeasure(measurer, areaWidth / 2 + 1, 16);
    qint64 sum = 0;
    for (const StoredLine& l : store) {
        sum += l.height;
    }
    check(sum == store.totalHeight(), "total height is the sum of the lines");
}

void checkScroll(qint64 requested, qint64 total, int client)
{
    const ScrollClamp clamp = clampScroll(requested, total, client);
    check(clamp.position <= 0, "scroll position is never below the top");
    if (total >= client) {
        check(clamp.position >= client - total - EndMargin, "never past the end position");
    }
    const int page = scrollBarPage(total, client);
    const int bar = scrollBarPosition(clamp.position, total, client, page);
    check(bar >= 0 && bar <= ScrollBarRange, "bar position inside its range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    const int areaWidth = int(data[0] | (data[1] & 0x3) << 8) - 8; // -8 .. 1015
    const int row = 1 + data[2] % 40;
    const std::uint8_t* text = data + 4;
    const size_t textSize = size - 4;

    std::vector<char16_t> units(textSize / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), text, units.size() * 2);
    }
    const QStringView line(units.data(), qsizetype(units.size()));

    checkLayout(line, areaWidth, row);
    checkBalanced(text, textSize);
    checkStore(line, areaWidth);

    qint64 geometry[3] = {0, 0, 0};
    std::memcpy(geometry, text, std::min(textSize, sizeof(geometry)));
    checkScroll(-(geometry[0] & 0xffffffff), geometry[1] & 0x3fffffff, int(geometry[2] & 0xfffff));
    return 0;
}
