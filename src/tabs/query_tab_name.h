#pragma once

// The name of a query tab. Tab names are unique in any letter case, so a nick spelled like
// the system tab ("System", "system", ...) would land in "System" itself: such a query gets
// a tab name no nick and no channel can have, and messages from the tab go to the nick.

#include <QString>

namespace tavlo {

/// What a query tab's name adds to a nick that is spelled like the system tab.
inline constexpr const char16_t* QueryTabSuffix = u" (query)";

/// The query tab name for `nick`: the nick itself, or the nick and QueryTabSuffix when it
/// equals "System" in any letter case.
QString queryTabName(const QString& nick);

/// Whom messages typed in tab `tabName` go to: the tab's name, or the nick of a tab that
/// queryTabName() renamed.
QString messageTarget(const QString& tabName);

} // namespace tavlo
