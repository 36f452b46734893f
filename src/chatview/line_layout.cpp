#include "chatview/line_layout.h"

#include "chatview/markup_tokenizer.h"

#include <QString>

#include <algorithm>
#include <climits>

namespace tavlo {
namespace {

/// Where each word starts in the line's plain text: one blank between two words parted by
/// white space or a row break, none before the first.
class PlainOffsets {
public:
    void rowBreak() { m_break = true; }
    /// The start of a word of `length` units; `spaced` when white space came before it.
    qsizetype word(bool spaced, qsizetype length)
    {
        if ((spaced || m_break) && m_end > 0) {
            ++m_end;
        }
        m_break = false;
        const qsizetype start = m_end;
        m_end += length;
        return start;
    }

private:
    qsizetype m_end = 0;
    bool m_break = false;
};

// Coordinates are kept in 64 bits inside the pass, so a line of any length cannot overflow;
// what leaves the pass is clamped to a range in which int arithmetic stays safe.
int toPixel(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN / 4, INT_MAX / 4));
}

LineMetrics layout(QStringView line, TextMeasurer& measurer, const LayoutArea& area, int originY,
                   LinePainter* painter, QString* plainOut)
{
    // The plain text is never longer than the line (words come from it, a blank from white
    // space or a tag), so it is written into a buffer of the line's size, cut at the end.
    // resize keeps the storage: one buffer serves every line.
    char16_t* plainData = nullptr;
    qsizetype plainUsed = 0;
    if (plainOut != nullptr) {
        plainOut->resize(line.size());
        plainData = reinterpret_cast<char16_t*>(plainOut->data());
    }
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
    PlainOffsets plain;

    for (Token token = tokens.next(); token.kind != TokenKind::End; token = tokens.next()) {
        if (token.kind != TokenKind::Word && token.tag != TagCode::Image) {
            if (token.kind == TokenKind::OpenTag && token.tag == TagCode::LineBreak) {
                y += row;
                x = 0;
                plain.rowBreak();
            } else if (token.kind == TokenKind::OpenTag && token.tag == TagCode::Paragraph) {
                if (token.start != 0) {
                    y += (3 * qint64(row)) / 2;
                }
                x = 0;
                plain.rowBreak();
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
        const qsizetype plainStart = plain.word(spaced, text.size());
        if (plainData != nullptr && plainStart + text.size() <= line.size()) {
            if (plainStart > plainUsed) {
                plainData[plainUsed] = u' ';
            }
            std::copy(text.utf16(), text.utf16() + text.size(), plainData + plainStart);
            plainUsed = plainStart + text.size();
        }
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
            word.plainStart = plainStart;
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
    if (plainOut != nullptr) {
        plainOut->resize(plainUsed);
    }
    return LineMetrics{int(std::min<qint64>(y + row, MaxLineHeight)), row};
}

} // namespace

void plainTextInto(QStringView line, QString& out)
{
    out.truncate(0);
    MarkupTokenizer tokens(line);
    PlainOffsets plain;
    QString decoded;
    for (Token token = tokens.next(); token.kind != TokenKind::End; token = tokens.next()) {
        if (token.kind != TokenKind::Word && token.tag != TagCode::Image) {
            if (token.kind == TokenKind::OpenTag &&
                (token.tag == TagCode::LineBreak || token.tag == TagCode::Paragraph)) {
                plain.rowBreak();
            }
            continue;
        }
        QStringView text = tokens.shownText(token);
        if (hasEntity(text)) {
            decodeWordInto(text, decoded);
            text = decoded;
        }
        const qsizetype start = plain.word(tokens.spaceBefore(), text.size());
        if (start > out.size()) {
            out += u' ';
        }
        out += text;
        tokens.clearSpaceBefore();
    }
}

QString plainTextOf(QStringView line)
{
    QString out;
    plainTextInto(line, out);
    return out;
}

LineMetrics measureLine(QStringView line, TextMeasurer& measurer, int areaWidth)
{
    return layout(line, measurer, LayoutArea{0, 0, areaWidth}, 0, nullptr, nullptr);
}

LineMetrics measureLine(QStringView line, TextMeasurer& measurer, int areaWidth, QString& plainText)
{
    return layout(line, measurer, LayoutArea{0, 0, areaWidth}, 0, nullptr, &plainText);
}

LineMetrics drawLine(QStringView line, TextMeasurer& measurer, const LayoutArea& area, int originY,
                     LinePainter& painter)
{
    return layout(line, measurer, area, originY, &painter, nullptr);
}

} // namespace tavlo
