#pragma once

// The four Preferences pages that are plain tables of fields: User, Notifications, Misc.
// and Ident. UI thread only.

#include "settings/preferences/preferences_page.h"

#include <span>

namespace tavlo {

/// The fields of each table page, in their order on the page.
std::span<const FieldRow> userPageRows();
std::span<const FieldRow> notificationsPageRows();
std::span<const FieldRow> miscPageRows();
std::span<const FieldRow> identPageRows();

} // namespace tavlo
