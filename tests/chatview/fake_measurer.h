#pragma once

// A fixed-width stand-in for the font: every character of a plain word is `charWidth` wide,
// bold characters and spaces are wider, so a test can see which font measured what.

#include "chatview/line_layout.h"
#include "support/qstring_printer.h"

#include <QString>

#include <vector>

namespace tavlo::test {

class FakeMeasurer : public TextMeasurer {
public:
    int charWidth = 10;
    int boldCharWidth = 12;
    int space = 4;
    int boldSpace = 6;
    int row = 16;

    int rowHeight() override { return row; }
    int textWidth(QStringView text, StyleFlags style) override
    {
        return int(text.size()) * ((style & StyleBold) != 0 ? boldCharWidth : charWidth);
    }
    int spaceWidth(StyleFlags style) override
    {
        return (style & StyleBold) != 0 ? boldSpace : space;
    }
};

/// A word as a painter received it, with its text copied.
struct DrawnWord {
    QString text;
    StyleFlags style;
    Colour textColour;
    Colour backgroundColour;
    PixelBox rowBox;
    int width;
    bool drawSpace;
    PixelBox spaceBox;
};

/// Keeps every word it is asked to draw.
class CollectingPainter : public LinePainter {
public:
    std::vector<DrawnWord> words;
    void drawWord(const PlacedWord& w) override
    {
        words.push_back(DrawnWord{w.text.toString(), w.style, w.textColour, w.backgroundColour,
                                  w.rowBox, w.width, w.drawSpace, w.spaceBox});
    }
};

} // namespace tavlo::test
