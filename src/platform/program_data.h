#pragma once

// Files installed with the program's data (the built-in sound, the help page).

#include <QString>

namespace tavlo::paths {

/// Folder name of the program's data below a data location ("share/tavlo").
inline constexpr auto ProgramDataFolder = "tavlo";

/// The installed data file `name`: looked up in the standard data locations
/// ($XDG_DATA_HOME, then $XDG_DATA_DIRS) under "tavlo/", then beside the executable
/// ("../share/tavlo/"), then in the source tree's resources (a program run from its build
/// folder). Empty when none holds it or `name` tries to leave the folder.
QString programDataFile(const QString& name);

} // namespace tavlo::paths
