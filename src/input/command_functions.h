#pragma once

// The slash commands, each a function of the line and the text after the command's name
// and its blank. The command table names them. UI thread only.

#include "input/command_support.h"

namespace tavlo::commands {

/// What a command does with the text after its name.
using CommandFunction = InputOutcome (*)(const Line& l, const QString& argument);

// Conversations (message_commands.cpp).
InputOutcome away(const Line& l, const QString& argument);
InputOutcome back(const Line& l, const QString& argument);
InputOutcome ctcpCommand(const Line& l, const QString& argument);
InputOutcome me(const Line& l, const QString& argument);
InputOutcome msg(const Line& l, const QString& argument);
InputOutcome nick(const Line& l, const QString& argument);
InputOutcome notice(const Line& l, const QString& argument);
InputOutcome ping(const Line& l, const QString& argument);
InputOutcome query(const Line& l, const QString& argument);
InputOutcome quit(const Line& l, const QString& argument);
InputOutcome quote(const Line& l, const QString& argument);
InputOutcome version(const Line& l, const QString& argument);
InputOutcome whois(const Line& l, const QString& argument);

// Channels and tabs (channel_commands.cpp).
InputOutcome ban(const Line& l, const QString& argument);
InputOutcome clear(const Line& l, const QString& argument);
InputOutcome close(const Line& l, const QString& argument);
InputOutcome cycle(const Line& l, const QString& argument);
InputOutcome deop(const Line& l, const QString& argument);
InputOutcome devoice(const Line& l, const QString& argument);
InputOutcome invite(const Line& l, const QString& argument);
InputOutcome joinLong(const Line& l, const QString& argument);
InputOutcome joinShort(const Line& l, const QString& argument);
InputOutcome kick(const Line& l, const QString& argument);
InputOutcome mode(const Line& l, const QString& argument);
InputOutcome names(const Line& l, const QString& argument);
InputOutcome op(const Line& l, const QString& argument);
InputOutcome part(const Line& l, const QString& argument);
InputOutcome topic(const Line& l, const QString& argument);
InputOutcome unban(const Line& l, const QString& argument);
InputOutcome voice(const Line& l, const QString& argument);
InputOutcome who(const Line& l, const QString& argument);

// The command list itself (command_table.cpp).
InputOutcome help(const Line& l, const QString& argument);

// The ignore list (ignore_commands.cpp).
InputOutcome ignore(const Line& l, const QString& argument);
InputOutcome unignore(const Line& l, const QString& argument);

} // namespace tavlo::commands
