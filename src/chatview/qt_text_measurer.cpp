#include "chatview/qt_text_measurer.h"

namespace tavlo {

QFont qtFontFor(const ChatFont& base, StyleFlags style)
{
    const StyleFont derived = fontForStyle(style, base.pixelHeight);
    QFont font(base.face);
    font.setPixelSize(derived.pixelHeight > 0 ? derived.pixelHeight : 1);
    font.setWeight(QFont::Weight(derived.weight));
    font.setItalic(derived.italic);
    font.setUnderline(derived.underline);
    font.setStyleHint(QFont::SansSerif);
    font.setFixedPitch(false);
    return font;
}

QtTextMeasurer::QtTextMeasurer(const ChatFont& base)
{
    setChatFont(base);
}

void QtTextMeasurer::setChatFont(const ChatFont& base)
{
    m_base = base;
    for (int style = 0; style < StyleCount; ++style) {
        m_fonts[style] = qtFontFor(base, StyleFlags(style));
        m_metrics[style].emplace(m_fonts[style]);
        m_spaceWidths[style] = m_metrics[style]->horizontalAdvance(QLatin1Char(' '));
    }
    // The extent of a text is its font's cell height whatever the letters: "tb" included.
    m_rowHeight = m_metrics[0]->height();
}

int QtTextMeasurer::textWidth(QStringView text, StyleFlags style)
{
    // A view of the same units: no copy per word.
    const QString units = QString::fromRawData(text.data(), text.size());
    return m_metrics[style & StyleMask]->horizontalAdvance(units);
}

} // namespace tavlo
