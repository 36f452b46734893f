#pragma once

// Where each word was drawn, recorded during a repaint so that a tap can be turned into the
// word under it (click to copy).

#include "chatview/line_layout.h"

#include <QString>

#include <vector>

namespace tavlo {

/// One drawn word: its decoded text and the rectangle from its left edge to left + width
/// over its row.
struct WordRegion {
    QString text;
    PixelBox box;
};

/// Records every word drawn through it and passes it on to `inner` (when there is one).
class RegionRecorder : public LinePainter {
public:
    /// Appends to `regions`; forwards to `inner` unless it is null.
    RegionRecorder(std::vector<WordRegion>& regions, LinePainter* inner)
        : m_regions(regions), m_inner(inner)
    {
    }
    void drawWord(const PlacedWord& word) override;
    void drawMarker(const PixelBox& box) override
    {
        if (m_inner != nullptr) {
            m_inner->drawMarker(box);
        }
    }

private:
    std::vector<WordRegion>& m_regions;
    LinePainter* m_inner;
};

/// The text of the first region, in drawing order, that contains (x, y); empty when none.
QString wordAt(const std::vector<WordRegion>& regions, int x, int y);

/// What click to copy puts into the input box for a tapped word: the word and one space, or
/// nothing for no word.
QString clickToCopyText(const QString& word);

} // namespace tavlo
