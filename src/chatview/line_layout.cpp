#include "chatview/line_layout.h"

#include "chatview/markup_tokenizer.h"

#include <QString>

#include <algorithm>
#include <climits>

namespace tavlo {
namespace {

// Coordinates are kept in 64 bits inside the pass, so a line of any length cannot overflow;
// what leaves the pass is clamped to a range in which int arithmetic stays safe.
int toPixel(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN / 4, INT_MAX / 4));
}

LineMetrics layout(QStringView line, TextMeasurer& measurer, const LayoutArea& area, int originY,
                   LinePainter* painter)
{
    const int row = std::max(0, measurer.rowHeight());
    qint64 x = 0;
    qint64 y = 0;
    qint64 right = area.width;

    StyleState style;
    MarkupTokenizer tokens(line);
    bool haveFont = false;
    StyleFlags fontStyle = 0;
    qint64 spaceWidth = 0;
    QString decoded;

    for (Token token = tokens.next(); token.kind != TokenKind::End; token = tokens.next()) {
        if (token.kind != TokenKind::Word && token.tag != TagCode::Image) {
            if (token.kind == TokenKind::OpenTag && token.tag == TagCode::LineBreak) {
                y += row;
                x = 0;
            } else if (token.kind == TokenKind::OpenTag && token.tag == TagCode::Paragraph) {
                if (token.start != 0) {
                    y += (3 * qint64(row)) / 2;
                }
                x = 0;
            } else {
                style.apply(line, token);
            }
            continue;
        }

        QStringView text = tokens.shownText(token);
        if (hasEntity(text)) {
            decodeWordInto(text, decoded);
            text = decoded;
        }
        const StyleFlags flags = style.flags();
        if (!haveFont || flags != fontStyle) {
            haveFont = true;
            fontStyle = flags;
            spaceWidth = std::max(0, measurer.spaceWidth(flags));
        }
        const qint64 width = std::max(0, measurer.textWidth(text, flags));
        right = std::max(right, width);

        const bool spaced = tokens.spaceBefore();
        if (spaced) {
            x += spaceWidth;
            if (x + width > right) {
                y += row;
                x = 0;
            }
        }
        if (painter != nullptr) {
            PlacedWord word;
            word.text = text;
            word.style = flags;
            word.textColour = style.textColour();
            word.backgroundColour = style.backgroundColour();
            const int top = toPixel(area.top + qint64(originY) + y);
            const int bottom = toPixel(area.top + qint64(originY) + y + row);
            word.rowBox = PixelBox{toPixel(area.left + x), top, toPixel(area.left + right), bottom};
            word.width = toPixel(width);
            word.drawSpace = spaced && x >= spaceWidth;
            if (word.drawSpace) {
                word.spaceBox =
                    PixelBox{toPixel(area.left + x - spaceWidth), top, word.rowBox.left, bottom};
            }
            painter->drawWord(word);
        }
        x += width;
        tokens.clearSpaceBefore();
    }
    return LineMetrics{int(std::min<qint64>(y + row, MaxLineHeight)), row};
}

} // namespace

LineMetrics measureLine(QStringView line, TextMeasurer& measurer, int areaWidth)
{
    return layout(line, measurer, LayoutArea{0, 0, areaWidth}, 0, nullptr);
}

LineMetrics drawLine(QStringView line, TextMeasurer& measurer, const LayoutArea& area, int originY,
                     LinePainter& painter)
{
    return layout(line, measurer, area, originY, &painter);
}

} // namespace tavlo
