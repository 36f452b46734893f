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
    for (auto& words : m_words) {
        words.clear();
    }
    m_cachedWords = 0;
    for (int style = 0; style < StyleCount; ++style) {
        m_fonts[style] = qtFontFor(base, StyleFlags(style));
        m_metrics[style].emplace(m_fonts[style]);
        m_spaceWidths[style] = m_metrics[style]->horizontalAdvance(QLatin1Char(' '));
    }
    // The extent of a text is its font's cell height whatever the letters: "tb" included.
    m_rowHeight = m_metrics[0]->height();
}

QtTextMeasurer::CachedWord& QtTextMeasurer::cachedWord(QStringView text, StyleFlags style)
{
    auto& words = m_words[style & StyleMask];
    // A key over the same units: no copy to look a word up.
    const QString units = QString::fromRawData(text.data(), text.size());
    auto found = words.find(units);
    if (found != words.end()) {
        return *found;
    }
    if (m_cachedWords >= MaxCachedWords) {
        for (auto& styleWords : m_words) {
            styleWords.clear();
        }
        m_cachedWords = 0;
    }
    ++m_cachedWords;
    CachedWord word;
    word.width = m_metrics[style & StyleMask]->horizontalAdvance(units);
    return *words.insert(text.toString(), std::move(word));
}

int QtTextMeasurer::textWidth(QStringView text, StyleFlags style)
{
    if (text.isEmpty()) {
        return 0;
    }
    return cachedWord(text, style).width;
}

const QStaticText& QtTextMeasurer::shapedText(QStringView text, StyleFlags style)
{
    CachedWord& word = cachedWord(text, style);
    if (!word.shaped) {
        word.shaped.emplace(text.toString());
        word.shaped->setTextFormat(Qt::PlainText);
        word.shaped->prepare(QTransform(), m_fonts[style & StyleMask]);
    }
    return *word.shaped;
}

} // namespace tavlo
