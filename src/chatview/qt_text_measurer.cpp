#include "chatview/qt_text_measurer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

namespace tavlo {

namespace {

/// A letter whose shaped width in a word is its own advance plus the kerning with its
/// neighbours: no controls, spaces, marks, surrogates or scripts that join or reorder.
bool isSimpleLetter(char16_t c, char16_t end)
{
    if (c <= 0x20 || c >= end || (c >= 0x7F && c <= 0xA0) || c == 0xAD)
        return false;
    switch (QChar::category(char32_t(c))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return false;
    default:
        return true;
    }
}

/// QFontMetricsF's width in 1/64 pixel, the unit Qt's shaping adds up in.
qint32 width64(const QFontMetricsF& metrics, const QString& text)
{
    return qint32(qRound64(metrics.horizontalAdvance(text) * 64));
}

/// Glyphs that shaping `text` in `font` gives.
qsizetype glyphCount(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += run.glyphIndexes().size();
    return glyphs;
}

} // namespace

QString chatFontFamily(const ChatFont& base)
{
    // A family that is not installed would fall back to whatever the font matcher finds.
    if (!base.face.isEmpty() && QFontDatabase::hasFamily(base.face)) {
        return base.face;
    }
    return QFontDatabase::systemFont(base.fixedPitch ? QFontDatabase::FixedFont
                                                     : QFontDatabase::GeneralFont)
        .family();
}

QFont qtFontFor(const ChatFont& base, StyleFlags style)
{
    const StyleFont derived = fontForStyle(style, base.pixelHeight);
    QFont font(chatFontFamily(base));
    font.setPixelSize(derived.pixelHeight > 0 ? derived.pixelHeight : 1);
    font.setWeight(QFont::Weight(derived.weight));
    font.setItalic(derived.italic);
    font.setUnderline(derived.underline);
    font.setStrikeOut(derived.strikeThrough);
    if (derived.monospace) {
        // The desktop's fixed-pitch face, whatever the chat font is.
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else if (base.fixedPitch && base.face.isEmpty()) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else {
        font.setStyleHint(QFont::SansSerif);
        font.setFixedPitch(false);
    }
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
    for (auto& kerning : m_kerning) {
        kerning.clear();
    }
    for (auto& table : m_asciiKerning) {
        table.clear();
    }
    for (auto& metrics : m_metrics) {
        metrics.reset();
    }
    // The extent of a text is its font's cell height whatever the letters: "tb" included.
    m_rowHeight = metrics(0).height();
}

void QtTextMeasurer::buildStyle(int index)
{
    m_fonts[index] = qtFontFor(m_base, StyleFlags(index));
    m_metrics[index].emplace(m_fonts[index]);
    m_spaceWidths[index] = m_metrics[index]->horizontalAdvance(QLatin1Char(' '));
    m_advances[index].assign(SimpleEnd, Unknown);
}

QtTextMeasurer::CachedWord& QtTextMeasurer::cachedWord(QStringView text, StyleFlags style)
{
    style = StyleFlags(built(style));
    auto& words = m_words[style];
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
    if (words.isEmpty()) {
        // Room for a screenful at once, not a rehash at every doubling after each flush.
        words.reserve(FirstWordsRoom);
    }
    ++m_cachedWords;
    CachedWord word;
    const std::optional<int> simple = simpleWidth(text, style);
    word.width = simple ? *simple : m_metrics[style & StyleMask]->horizontalAdvance(units);
    return *words.insert(text.toString(), std::move(word));
}

qint32 QtTextMeasurer::advance64(char16_t c, StyleFlags style)
{
    qint32& advance = m_advances[style & StyleMask][c];
    if (advance == Unknown)
        advance = width64(QFontMetricsF(m_fonts[style & StyleMask]), QString(QChar(c)));
    return advance;
}

qint32 QtTextMeasurer::kerning64(char16_t left, char16_t right, StyleFlags style)
{
    // Pairs of ASCII letters, most of chat text, sit in a table made on first use per style.
    qint32* slot = nullptr;
    if (left < AsciiEnd && right < AsciiEnd) {
        std::vector<qint32>& table = m_asciiKerning[style & StyleMask];
        if (table.empty())
            table.assign(std::size_t(AsciiEnd) * AsciiEnd, Unknown);
        slot = &table[std::size_t(left) * AsciiEnd + right];
        if (*slot != Unknown)
            return *slot;
    }
    auto& kerning = m_kerning[style & StyleMask];
    const quint32 key = (quint32(left) << 16) | right;
    if (slot == nullptr) {
        const auto found = kerning.constFind(key);
        if (found != kerning.constEnd())
            return *found;
    }
    const QFont& font = m_fonts[style & StyleMask];
    const QChar units[2] = {QChar(left), QChar(right)};
    const QString pair(units, 2);
    qint32 value = NoPair;
    if (glyphCount(pair, font) == 2) {
        value =
            width64(QFontMetricsF(font), pair) - advance64(left, style) - advance64(right, style);
    }
    if (slot != nullptr)
        *slot = value;
    else
        kerning.insert(key, value);
    return value;
}

std::optional<int> QtTextMeasurer::simpleWidth(QStringView text, StyleFlags style)
{
    for (const QChar c : text) {
        if (!isSimpleLetter(c.unicode(), SimpleEnd))
            return std::nullopt;
    }
    qint64 total = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        total += advance64(c, style);
        if (i + 1 < text.size()) {
            const qint32 kerning = kerning64(c, text[i + 1].unicode(), style);
            if (kerning == NoPair)
                return std::nullopt;
            total += kerning;
        }
    }
    // Rounded as QFontMetrics rounds the sum it shaped.
    return int((total + 32) >> 6);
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
