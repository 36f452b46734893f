#pragma once

// How tall the things a finger taps must be: on a touch screen, or on one too narrow for a
// desktop layout, tabs, bar buttons, menu rows and users-list rows are at least a fingertip
// tall. The TouchSizes setting can force this on or off. Window-free.

#include <cstdint>

namespace tavlo {

/// The values of the TouchSizes setting.
enum class TouchSetting : std::uint32_t { Auto = 0, On = 1, Off = 2 };

/// The least height of a tap target, in device-independent pixels (about 9 mm).
inline constexpr int TouchTargetHeight = 40;
/// Screens narrower than this (device-independent pixels) get touch sizes on Auto.
inline constexpr int NarrowScreenDp = 600;

/// What the sizes depend on.
struct ScreenFacts {
    bool touchScreen = false; ///< a touch screen is among the input devices
    int widthDp = 0;          ///< the screen's available width, device-independent pixels
};

/// The least height of tabs, bar buttons, menu rows and list rows: TouchTargetHeight when
/// touch sizes apply, else 0 (the style's own sizes). A setting out of range counts as Auto.
int minimumTargetHeight(ScreenFacts facts, std::uint32_t setting);

} // namespace tavlo
