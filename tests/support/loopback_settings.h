#pragma once

// The settings file a whole-client test starts from: one entry on 127.0.0.1.

#include "settings/settings.h"

#include <QString>

#include <cstdint>

namespace tavlo::test {

/// Makes the active entry 0 of `settings` name 127.0.0.1:`port` in plain text (new entries
/// default to TLS, and a loopback peer speaks plain text) and UTF-8, with `nick`; the caller
/// adds what its test needs before saveSettings().
void useLoopbackServer(Settings& settings, std::uint16_t port, const QString& nick);

/// Writes `settings` where the client reads its settings file; false when that failed.
bool saveSettings(const Settings& settings);

} // namespace tavlo::test
