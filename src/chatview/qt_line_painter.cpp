#include "chatview/qt_line_painter.h"

#include "platform/colour_contrast.h"

#include <QPainter>
#include <QPalette>
#include <QRect>

#include <algorithm>

namespace tavlo {

ViewColours viewColours(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    return {rgb(text.red(), text.green(), text.blue()), rgb(base.red(), base.green(), base.blue())};
}

QtLinePainter::QtLinePainter(QPainter& painter, QtTextMeasurer& measurer, const MarkColours& marks,
                             ViewColours colours)
    : m_painter(painter), m_measurer(measurer), m_marks(marks), m_colours(colours)
{
}

Colour QtLinePainter::paintedColour(Colour text, Colour background)
{
    const Colour over = background == DefaultBackgroundColour ? m_colours.background : background;
    if (text == DefaultTextColour && background == DefaultBackgroundColour) {
        return m_colours.text;
    }
    if (!m_liftKnown || m_liftedFrom != text || m_liftedOver != over) {
        m_liftedFrom = text;
        m_liftedOver = over;
        m_lifted = readableOn(text, over);
        m_liftKnown = true;
    }
    return m_lifted;
}

void QtLinePainter::useStyle(StyleFlags style, Colour textColour)
{
    // A font or pen change costs more than a word; a line keeps its style for many words.
    if (m_style != style) {
        m_painter.setFont(m_measurer.font(style));
        m_style = style;
    }
    if (!m_penSet || m_textColour != textColour) {
        m_painter.setPen(toQColor(textColour));
        m_textColour = textColour;
        m_penSet = true;
    }
}

void QtLinePainter::drawCells(const PixelBox& box, int width, QStringView text,
                              const PlacedWord& word)
{
    const QFontMetrics& metrics = m_measurer.metrics(word.style);
    const int cellHeight = metrics.height();
    const int top = (word.style & StyleSubscript) != 0 ? box.bottom - cellHeight : box.top;
    const QRect rowRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1));
    const QRect cells = QRect(box.left, top, width, cellHeight) & rowRect;
    if (word.backgroundColour != DefaultBackgroundColour && !cells.isEmpty()) {
        m_painter.fillRect(cells, toQColor(word.backgroundColour));
    }
    if (text.isEmpty()) {
        return;
    }
    useStyle(word.style, paintedColour(word.textColour, word.backgroundColour));
    // Only a word cut off at the row's right needs the clip; setting one per word is slow.
    const bool clip = box.left + width > box.right || top < box.top;
    if (clip) {
        m_painter.setClipRect(rowRect);
    }
    if ((word.style & StyleUnderline) != 0) {
        // Shaped text scaled to the screen gets its underline placed by the scale twice
        // (a stray line below the text at scale 2): an underlined word is drawn as it is.
        m_painter.drawText(QPoint(box.left, top + metrics.ascent()), text.toString());
    } else {
        // Shaped once and kept: shaping every word on every scroll step is most of a paint.
        m_painter.drawStaticText(QPoint(box.left, top), m_measurer.shapedText(text, word.style));
    }
    if (clip) {
        m_painter.setClipping(false);
    }
}

void QtLinePainter::drawWord(const PlacedWord& word)
{
    if (word.drawSpace) {
        // A space shows nothing but its cells, unless a line runs through them.
        const QStringView space = (word.style & (StyleUnderline | StyleStrikeThrough)) != 0
                                      ? QStringView(u" ")
                                      : QStringView();
        drawCells(word.spaceBox, word.spaceBox.right - word.spaceBox.left, space, word);
    }
    drawCells(word.rowBox, word.width, word.text, word);
    if (word.markCount > 0) {
        drawMarks(word);
    }
}

void QtLinePainter::drawMarks(const PlacedWord& word)
{
    // Marked parts are drawn over the plain word: a fill where the mark has one, the text
    // again in the mark's colour clipped to the part, and a link's underline.
    const PixelBox& box = word.rowBox;
    const QFontMetrics& metrics = m_measurer.metrics(word.style);
    const int top = (word.style & StyleSubscript) != 0 ? box.bottom - metrics.height() : box.top;
    for (int i = 0; i < word.markCount; ++i) {
        const TextMark& mark = word.marks[i];
        const int from = std::max(0, mark.from);
        const int left =
            mark.from < 0
                ? word.spaceBox.left
                : box.left +
                      (from == 0 ? 0 : m_measurer.textWidth(word.text.first(from), word.style));
        const int right =
            std::min(box.right,
                     box.left + (mark.to >= word.text.size()
                                     ? word.width
                                     : m_measurer.textWidth(word.text.first(mark.to), word.style)));
        if (right <= left) {
            continue;
        }
        const QRect part(left, box.top, right - left, box.bottom - box.top);
        QColor pen;
        switch (mark.kind) {
        case MarkKind::Selected:
            m_painter.fillRect(part, m_marks.selection);
            pen = m_marks.selectionText;
            break;
        case MarkKind::Match:
        case MarkKind::CurrentMatch:
            m_painter.fillRect(part,
                               mark.kind == MarkKind::Match ? m_marks.match : m_marks.currentMatch);
            pen = toQColor(word.textColour);
            break;
        case MarkKind::Link:
            pen = m_marks.link;
            break;
        }
        if (!word.text.isEmpty()) {
            m_painter.setClipRect(part);
            m_painter.setFont(m_measurer.font(word.style));
            m_painter.setPen(pen);
            m_painter.drawStaticText(QPoint(box.left, top),
                                     m_measurer.shapedText(word.text, word.style));
            m_painter.setClipping(false);
        }
        if (mark.kind == MarkKind::Link) {
            const int y = top + metrics.ascent() + std::max(1, metrics.underlinePos());
            m_painter.fillRect(QRect(left, std::min(y, box.bottom - 1), right - left,
                                     std::max(1, metrics.lineWidth())),
                               m_marks.link);
        }
    }
    // The next plain word sets its own font and pen again.
    m_style = -1;
    m_penSet = false;
}

void QtLinePainter::drawMarker(const PixelBox& box)
{
    m_painter.fillRect(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
                       m_marks.marker);
}

} // namespace tavlo
