#pragma once

// The look the Theme setting picks: the system's own palette, or a light or dark one of this
// program's on the Fusion style (which paints every control from the palette). UI thread.

#include <QPalette>

#include <cstdint>

class QApplication;

namespace tavlo {

/// The values of the Theme setting.
enum class ThemeChoice : std::uint32_t { System = 0, Light = 1, Dark = 2 };

/// The palette of `choice`; `system` itself for ThemeChoice::System.
QPalette themePalette(ThemeChoice choice, const QPalette& system);

/// Gives `application` the style and palette of `choice` (a number out of range follows the
/// system). The system's own style and palette are kept on the application the first time, so
/// a later "follow the system" returns to them.
void applyTheme(QApplication& application, std::uint32_t choice);

} // namespace tavlo
