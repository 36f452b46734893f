#include "chatview/nick_colours.h"

namespace tavlo {

namespace {

// Hues spread round the wheel, dark enough for white, light enough for the dark base.
constexpr std::array<Colour, NickPaletteSize> LightPalette = {
    rgb(178, 34, 34), rgb(0, 115, 58),  rgb(0, 90, 181), rgb(142, 36, 170),
    rgb(170, 75, 0),  rgb(0, 112, 125), rgb(105, 90, 0), rgb(190, 0, 110),
    rgb(63, 81, 181), rgb(121, 85, 72), rgb(0, 105, 92), rgb(120, 60, 140),
};
constexpr std::array<Colour, NickPaletteSize> DarkPalette = {
    rgb(255, 125, 125), rgb(110, 210, 130), rgb(120, 170, 255), rgb(210, 145, 255),
    rgb(255, 170, 90),  rgb(90, 210, 220),  rgb(220, 210, 110), rgb(255, 130, 200),
    rgb(160, 170, 255), rgb(215, 175, 145), rgb(100, 220, 180), rgb(240, 160, 190),
};

/// The stamp in brackets is short; a longer bracket belongs to the text.
constexpr qsizetype MaxStampSpan = 24;

} // namespace

NickSpan speakerNick(QStringView plain)
{
    if (plain.startsWith(u'(')) {
        // "(12:00) * nick waves"
        const qsizetype close = plain.indexOf(u") * ");
        if (close <= 0 || close > MaxStampSpan) {
            return {};
        }
        const qsizetype start = close + 4;
        qsizetype end = plain.indexOf(u' ', start);
        if (end < 0) {
            end = plain.size();
        }
        return end > start ? NickSpan{start, end - start} : NickSpan{};
    }
    // "nick (12:00): text"
    const qsizetype blank = plain.indexOf(u' ');
    if (blank <= 0 || !plain.sliced(blank).startsWith(u" (")) {
        return {};
    }
    const qsizetype close = plain.indexOf(u"):", blank);
    return close > blank && close - blank <= MaxStampSpan ? NickSpan{0, blank} : NickSpan{};
}

std::uint8_t nickColourSlot(QStringView nick)
{
    // FNV-1a over the UTF-16 units, ASCII letters folded.
    std::uint32_t hash = 2166136261u;
    for (const QChar c : nick) {
        char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') {
            u = static_cast<char16_t>(u + 32);
        }
        hash = (hash ^ (u & 0xff)) * 16777619u;
        hash = (hash ^ (u >> 8)) * 16777619u;
    }
    return static_cast<std::uint8_t>(hash % NickPaletteSize);
}

const std::array<Colour, NickPaletteSize>& nickPalette(bool dark)
{
    return dark ? DarkPalette : LightPalette;
}

} // namespace tavlo
