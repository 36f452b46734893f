#pragma once

// Draws the words a layout pass places with a QPainter: each word's character cells are
// filled in its background colour, the text is drawn in its font and colour from the left of
// its row box and clipped to it, and subscript sits on the row's bottom.

#include "chatview/line_layout.h"
#include "chatview/qt_text_measurer.h"
#include "platform/qt_colour.h"

#include <QColor>

class QPainter;
class QPalette;

namespace tavlo {

/// The colours of marked text (the palette's highlight for the selection).
struct MarkColours {
    QColor selection = QColor(48, 140, 198);
    QColor selectionText = Qt::white;
    QColor match = QColor(255, 236, 120);
    QColor currentMatch = QColor(255, 160, 60);
    QColor link = QColor(0, 0, 238);
    QColor marker = QColor(48, 140, 198); ///< the line where the user left off
};

/// The colours the markup's defaults stand for: the palette's text and base colours.
struct ViewColours {
    Colour text = DefaultTextColour;
    Colour background = DefaultBackgroundColour;
};

/// The view colours of `palette`: its Text and Base roles.
ViewColours viewColours(const QPalette& palette);

/// A LinePainter on a QPainter, with the fonts of a QtTextMeasurer. The surface is expected
/// to be filled with `colours.background` already: cells in the default background are not
/// filled again. A text colour that would not read on its background is lifted.
class QtLinePainter final : public LinePainter {
public:
    QtLinePainter(QPainter& painter, QtTextMeasurer& measurer,
                  const MarkColours& marks = MarkColours(), ViewColours colours = {});

    void drawWord(const PlacedWord& word) override;
    void drawMarker(const PixelBox& box) override;

private:
    void drawCells(const PixelBox& box, int width, QStringView text, const PlacedWord& word);
    void useStyle(StyleFlags style, Colour textColour);
    void drawMarks(const PlacedWord& word);
    /// The colour `text` is painted in over `background` (both as the markup gives them).
    Colour paintedColour(Colour text, Colour background);

    QPainter& m_painter;
    QtTextMeasurer& m_measurer;
    const MarkColours& m_marks;
    int m_style = -1; ///< the font selected now; -1 before the first word
    Colour m_textColour = DefaultTextColour;
    bool m_penSet = false; ///< the painter's own pen comes from the palette, not from us
    ViewColours m_colours;
    // The last lift asked for: a line keeps its colours for many words.
    Colour m_liftedFrom = 0;
    Colour m_liftedOver = 0;
    Colour m_lifted = 0;
    bool m_liftKnown = false;
};

} // namespace tavlo
