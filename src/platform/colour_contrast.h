#pragma once

// Readable text on any background: the contrast of two colours as the accessibility
// guidelines measure it, and the least change to a text colour that makes it readable.
// Plain arithmetic on 0x00BBGGRR colours, no Qt.

#include "platform/colour.h"

namespace tavlo {

/// The least contrast ratio a text colour keeps against a light background (the guidelines'
/// figure for large text; IRC colours above it are painted as sent).
inline constexpr double MinimumTextContrast = 3.0;
/// The same against a dark background. The ratio overrates light-on-dark pairs: saturated
/// colours at 3:1 on a dark ground read dim at chat sizes, so dark grounds take the
/// guidelines' figure for body text.
inline constexpr double MinimumTextContrastOnDark = 4.5;

/// The relative luminance of `colour`, 0 (black) to 1 (white), from its sRGB parts.
double relativeLuminance(Colour colour);

/// The contrast ratio of two colours, 1 (the same) to 21 (black on white); symmetric.
double contrastRatio(Colour a, Colour b);

/// True for a background on which dark text reads better than light text.
bool isLightColour(Colour colour);

/// The least contrast ratio text keeps on `background`: MinimumTextContrast on a light one,
/// MinimumTextContrastOnDark on a dark one.
double minimumContrastOn(Colour background);

/// `text` itself where its contrast against `background` is at least `minimum`; otherwise
/// `text` mixed toward white (on a dark background) or black (on a light one) by the least
/// step of 1/16 that reaches it, so a lifted colour keeps its hue.
Colour readableOn(Colour text, Colour background, double minimum);
/// readableOn() with the least contrast of minimumContrastOn(`background`).
Colour readableOn(Colour text, Colour background);

/// `a` mixed toward `b` by `sixteenths`/16 (0 gives `a`, 16 gives `b`).
Colour mixColours(Colour a, Colour b, int sixteenths);

} // namespace tavlo
