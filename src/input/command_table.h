#pragma once

// The slash commands as data: one row per command, with its name, how it is used and the
// function that does it. UI thread only.

#include "input/command_functions.h"

#include <QString>

#include <span>

namespace tavlo::commands {

/// One slash command: its name (matched in any letter case), how it is used, what it does
/// with the text after the name's blank.
struct CommandRow {
    const char16_t* name;
    const char16_t* usage;
    CommandFunction run;
};

/// Every row, sorted by name.
std::span<const CommandRow> commandRows();

/// The row of `name` in any letter case; null when no command has that name.
const CommandRow* findCommand(const QString& name);

/// The command name of a line after its command character: up to the first blank.
QString commandName(const QString& text);

} // namespace tavlo::commands
