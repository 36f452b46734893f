#pragma once

// Numbers of the dialogs and of the commands of their buttons and menus.

namespace tavlo::Dlg {

// Dialogs.
inline constexpr int TrafficCounter = 127;
inline constexpr int MacrosList = 131;

// Traffic Counter (menu 143).
inline constexpr int Done = 1;
inline constexpr int ResetCounters = 40157;
/// Value fields: session sent and received, totals sent and received.
inline constexpr int TrafficFields[4] = {1026, 1027, 1028, 1029};

// Macros List (menus 115 and 133).
inline constexpr int MacroPaste = 40054;
inline constexpr int MacroAdd = 40082;
inline constexpr int MacroEdit = 40074;
inline constexpr int MacroDelete = 40075;
inline constexpr int MacroClose = 40057;
inline constexpr int MacroListControl = 1012;

} // namespace tavlo::Dlg
