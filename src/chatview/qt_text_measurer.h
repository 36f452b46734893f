#pragma once

// Text extents from real fonts. The 128 style fonts and their metrics are built once per chat
// font, each when a word first asks for it, since a layout pass asks for them word by word. Shaping
// a word costs microseconds and every repaint lays out and draws the same visible words again, so
// the words last measured keep their width and, once drawn, their shaped glyphs. A new word of
// simple letters (Latin, Greek, Cyrillic, digits, punctuation) is not shaped at all: its width is
// the sum of its letters' advances and of the kerning between neighbours, each shaped once per
// font, which is what shaping it would give. A word with a pair that makes a ligature ("ff") is
// shaped.

#include "chatview/chat_font.h"
#include "chatview/line_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QStaticText>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavlo {

/// The QFont a chat font and a style select.
QFont qtFontFor(const ChatFont& base, StyleFlags style);
/// The family `base` is drawn in: its face when installed, else the system's font (its
/// fixed-pitch one for a fixed-pitch base).
QString chatFontFamily(const ChatFont& base);

/// Measures with QFontMetrics of the chat font and the fonts derived from it.
class QtTextMeasurer final : public TextMeasurer {
public:
    /// Words kept with their width and glyphs; the cache starts afresh when it is full (a
    /// screenful of text is well under this).
    static constexpr int MaxCachedWords = 2048;

    explicit QtTextMeasurer(const ChatFont& base);

    /// Rebuilds the fonts for another chat font.
    void setChatFont(const ChatFont& base);
    const ChatFont& chatFont() const { return m_base; }

    /// The font of `style` (for drawing what was measured with it).
    const QFont& font(StyleFlags style) { return m_fonts[built(style)]; }
    const QFontMetrics& metrics(StyleFlags style) { return *m_metrics[built(style)]; }

    int rowHeight() override { return m_rowHeight; }
    int textWidth(QStringView text, StyleFlags style) override;
    int spaceWidth(StyleFlags style) override { return m_spaceWidths[built(style)]; }

    /// `text` shaped in the font of `style`, for QPainter::drawStaticText. Valid until the
    /// next call.
    const QStaticText& shapedText(QStringView text, StyleFlags style);
    /// Words held in the cache.
    int cachedWords() const { return m_cachedWords; }

private:
    static constexpr int StyleCount = StyleFontCount;
    static constexpr StyleFlags StyleMask = StyleCount - 1;
    static constexpr qsizetype FirstWordsRoom = 512;

    struct CachedWord {
        int width = 0;
        std::optional<QStaticText> shaped; ///< made when the word is first drawn
    };
    /// `style` within the table, its font and metrics made if this is their first use.
    int built(StyleFlags style)
    {
        const int index = style & StyleMask;
        if (!m_metrics[index])
            buildStyle(index);
        return index;
    }
    void buildStyle(int index);
    CachedWord& cachedWord(QStringView text, StyleFlags style);
    /// The width shaping `text` in `style` gives, from the letters' and pairs' tables where
    /// every letter is a simple one; nullopt for a word that needs shaping.
    std::optional<int> simpleWidth(QStringView text, StyleFlags style);
    /// `c`'s advance in 1/64 pixel; `c` is a simple letter.
    qint32 advance64(char16_t c, StyleFlags style);
    /// What a pair adds to its letters' advances in 1/64 pixel, or NoPair for a ligature.
    qint32 kerning64(char16_t left, char16_t right, StyleFlags style);
    static constexpr qint32 Unknown = INT32_MIN;
    static constexpr qint32 NoPair = INT32_MIN + 1;
    /// Letters below this code are simple unless they are controls, marks or spaces.
    static constexpr char16_t SimpleEnd = 0x500;

    ChatFont m_base;
    std::array<QFont, StyleCount> m_fonts;
    std::array<std::optional<QFontMetrics>, StyleCount> m_metrics;
    std::array<int, StyleCount> m_spaceWidths{};
    int m_rowHeight = 0;
    std::array<QHash<QString, CachedWord>, StyleCount> m_words;
    int m_cachedWords = 0;
    /// Per style: the advance of each simple letter (Unknown until measured), and of pairs.
    std::array<std::vector<qint32>, StyleCount> m_advances;
    std::array<QHash<quint32, qint32>, StyleCount> m_kerning;
    static constexpr char16_t AsciiEnd = 0x80;
    /// Per style, made when first needed: the pairs of ASCII letters, by left * 128 + right.
    std::array<std::vector<qint32>, StyleCount> m_asciiKerning;
};

} // namespace tavlo
