#pragma once

// Where the program keeps its per-user files.

#include <QString>

namespace tavlo::paths {

/// $XDG_CONFIG_HOME/Tavlo/Tavlo.conf (XDG_CONFIG_HOME defaults to ~/.config).
QString settingsFile();

/// $XDG_DATA_HOME/Tavlo (XDG_DATA_HOME defaults to ~/.local/share), without a trailing '/'.
QString dataFolder();

/// Makes `path` and its missing parents; every level it creates gets mode 0700 (the data
/// folder holds the secret key and the logs). True when the folder exists afterwards.
bool makePrivateFolder(const QString& path);

} // namespace tavlo::paths
