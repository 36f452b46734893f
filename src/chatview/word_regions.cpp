/*
 * Remembers the text and box of each word as it is painted, then searches those boxes for the word
 * under a point.
 */
#include "chatview/word_regions.h"

namespace tavlo {

void RegionRecorder::drawWord(const PlacedWord& word)
{
    const PixelBox box{word.rowBox.left, word.rowBox.top, word.rowBox.left + word.width,
                       word.rowBox.bottom};
    // toString() gives the region its own text, which it keeps after painting.
    m_regions.push_back(WordRegion{word.text.toString(), box});
    if (m_inner != nullptr) {
        m_inner->drawWord(word);
    }
}

QString wordAt(const std::vector<WordRegion>& regions, int x, int y)
{
    for (const WordRegion& region : regions) {
        if (region.box.contains(x, y)) {
            return region.text;
        }
    }
    return QString();
}

QString clickToCopyText(const QString& word)
{
    if (word.isEmpty()) {
        return QString();
    }
    return word + u' ';
}

} // namespace tavlo
