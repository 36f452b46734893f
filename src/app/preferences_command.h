#pragma once

// The Preferences command around the sheet: what it remembers before the sheet opens and
// what it does once the sheet has closed. Window-free; UI thread only.

#include "presentation/presentation_context.h"

#include <QString>

#include <cstdint>

namespace tavlo {

class Settings;

/// The settings the steps after the sheet compare with.
struct PreferencesBefore {
    std::uint32_t ff = 0;
    std::uint32_t fs = 0;
    QString nick;
    std::uint32_t theme = 0;
};

/// Remembers the chat font, the nick and the theme before the sheet opens.
PreferencesBefore rememberPreferences(const Settings& settings);

/// The steps once the sheet has closed, however it was closed: saves the settings (a save
/// that fails is said in "System", the values stay); gives the send queue the new
/// `SendPace`; gives the session the active entry's code page unless a connection is up or
/// being made (that one decodes with the page it was made with until the next attempt);
/// sends a changed nick (while registered through the send queue, like a typed /nick, and
/// the old nick stays in use until the server confirms the new one);
/// rebuilds the chat fonts when `ff` or `fs` changed. True when the fonts were rebuilt.
bool preferencesClosed(PresentationContext& context, const PreferencesBefore& before);

} // namespace tavlo
