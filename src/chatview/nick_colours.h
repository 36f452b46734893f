#pragma once

// Nick colours: each speaker's nick drawn in a colour of its own, the same every time (a
// hash of the nick picks it from a palette that reads on the view's background). The
// speaker and the palette slot are found when a line is added; a paint only looks them up.

#include "platform/colour.h"

#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

/// Where a line's speaker stands in its plain text (plainTextOf()); length 0: none.
struct NickSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const NickSpan&) const = default;
};

/// The speaker of a message ("nick (12:00): text") or an action ("(12:00) * nick waves");
/// none for every other line.
NickSpan speakerNick(QStringView plain);

/// Colours in each palette.
inline constexpr std::size_t NickPaletteSize = 12;

/// The palette slot of `nick`: a hash of its letters compared case-insensitively (ASCII), so
/// "Bob" and "bob" share a colour, and the same nick gets the same slot in every run.
std::uint8_t nickColourSlot(QStringView nick);

/// The nick colours for a light background (`dark` false) or a dark one; each keeps a
/// contrast of at least 4.5:1 against white, or against the dark theme's base.
const std::array<Colour, NickPaletteSize>& nickPalette(bool dark);

} // namespace tavlo
