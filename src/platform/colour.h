#pragma once

// The colour value the view, the tab strip and the colour picker pass around: red in the low
// byte, as the system's colour references are. Plain numbers, so the window-free models
// compute with them and only the painting code turns them into QColor (qt_colour.h).

#include <cstdint>

namespace tavlo {

/// A colour with red in the low byte: 0x00BBGGRR.
using Colour = std::uint32_t;

/// Builds a 0x00BBGGRR colour.
constexpr Colour rgb(unsigned red, unsigned green, unsigned blue)
{
    return Colour((red & 0xffu) | ((green & 0xffu) << 8) | ((blue & 0xffu) << 16));
}

/// The red, green and blue parts of `colour`.
constexpr unsigned redOf(Colour colour)
{
    return colour & 0xffu;
}
constexpr unsigned greenOf(Colour colour)
{
    return (colour >> 8) & 0xffu;
}
constexpr unsigned blueOf(Colour colour)
{
    return (colour >> 16) & 0xffu;
}

} // namespace tavlo
