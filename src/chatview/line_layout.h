#pragma once

// Laying out one markup line into rows of words for a given width. The same pass measures
// (only the height is wanted) and draws (each placed word goes to a LinePainter), so what is
// measured when a line is added is exactly what is later drawn. Fonts and pixels stay behind
// the TextMeasurer and LinePainter interfaces; nothing here needs a window system.

#include "chatview/style_state.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace tavlo {

/// A rectangle in view pixels; right and bottom are exclusive.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    /// True when (x, y) lies inside: left <= x < right, top <= y < bottom.
    bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool operator==(const PixelBox&) const = default;
};

/// Text extents in the view's base font and the fonts derived from it (fontForStyle()).
/// Implementations may keep the 32 style fonts between calls. UI thread only.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    /// Height of the text "tb" in the base font: the height of one row.
    virtual int rowHeight() = 0;
    /// Width of `text` in the font of `style`.
    virtual int textWidth(QStringView text, StyleFlags style) = 0;
    /// Width of one space in the font of `style`.
    virtual int spaceWidth(StyleFlags style) = 0;
};

/// What a mark on a word's text means; the painter chooses the colours.
enum class MarkKind : std::uint8_t {
    Selected,     ///< inside the selection
    Match,        ///< a find match
    CurrentMatch, ///< the find match shown now
    Link,         ///< part of a link: underlined in the link colour
};

/// A range of a placed word's text, [from, to) in units of PlacedWord::text; from == -1
/// takes in the space before the word.
struct TextMark {
    int from = 0;
    int to = 0;
    MarkKind kind = MarkKind::Selected;
};

/// One word placed by a drawing pass, in view coordinates.
struct PlacedWord {
    QStringView text;     ///< decoded; valid only during the drawWord() call
    StyleFlags style = 0; ///< selects the font (fontForStyle())
    Colour textColour = DefaultTextColour;
    Colour backgroundColour = DefaultBackgroundColour;
    PixelBox rowBox;          ///< the word is drawn from rowBox.left, clipped to rowBox
    int width = 0;            ///< the measured width; rowBox.left + width is its right edge
    bool drawSpace = false;   ///< also draw one space, same style and colours, in spaceBox
    PixelBox spaceBox;        ///< the space before the word, on the same row
    qsizetype plainStart = 0; ///< where `text` starts in the line's plain text (plainTextOf())
    /// Marks on parts of this word (selection, links, find matches); empty for most words.
    const TextMark* marks = nullptr;
    int markCount = 0;
};

/// Draws what a drawing pass places. Subscript text aligns to the row box's bottom, all other
/// text to its top; character cells are filled with the background colour.
class LinePainter {
public:
    virtual ~LinePainter() = default;
    /// Draws one word (and the space before it when `word.drawSpace`).
    virtual void drawWord(const PlacedWord& word) = 0;
    /// Draws the marker line: where the user left off in a tab. Nothing by default.
    virtual void drawMarker(const PixelBox& box) { (void)box; }
};

/// The part of the client area lines are laid out in: 1 pixel in from every side.
struct LayoutArea {
    int left = 1;
    int top = 1;
    int width = 0;
};

/// The layout area of a client area `clientWidth` wide.
constexpr LayoutArea layoutAreaFor(int clientWidth)
{
    return LayoutArea{1, 1, clientWidth - 2};
}

/// What a layout pass found.
struct LineMetrics {
    int height = 0;    ///< the line's height: its last row's bottom
    int rowHeight = 0; ///< the row height the pass used ("tb" in the base font)
};

/// Tallest line the layout reports; keeps sums of heights far from overflow whatever a line
/// holds.
inline constexpr int MaxLineHeight = 1 << 20;

/// Lays out `line` for an area `areaWidth` wide without drawing.
LineMetrics measureLine(QStringView line, TextMeasurer& measurer, int areaWidth);
/// measureLine() that also gives the line's plain text (plainTextOf()) from the same pass.
LineMetrics measureLine(QStringView line, TextMeasurer& measurer, int areaWidth,
                        QString& plainText);

/// Lays out `line` and hands every word to `painter`; the line's top lies `originY` pixels
/// below the area's top.
LineMetrics drawLine(QStringView line, TextMeasurer& measurer, const LayoutArea& area, int originY,
                     LinePainter& painter);

/// The plain text of `line` as shown: its decoded words, one blank where white space or a
/// row break stands between two of them; no markup. Positions of a selection, a link or a
/// find match count units of this text.
QString plainTextOf(QStringView line);

/// plainTextOf() into `out` (emptied first), reusing its storage.
void plainTextInto(QStringView line, QString& out);

} // namespace tavlo
