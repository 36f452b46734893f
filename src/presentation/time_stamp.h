#pragma once

// The time stamp of chat lines, read from a LocalClock.

#include "platform/local_clock.h"

#include <QLocale>
#include <QString>

namespace tavlo {

/// Longest time stamp, in UTF-16 units.
inline constexpr qsizetype MaxTimeStampLength = 19;

/// `localeFormat` (a QLocale time format) forced to 24 hours, without seconds, fractions, time
/// zone and day-period marker, each removed with the separator that leads to it.
QString derivedTimeStampFormat(QStringView localeFormat);

/// The time format of `locale` forced to 24 hours, without seconds and without a day-period
/// marker ("h:mm AP" becomes "H:mm", "HH:mm:ss" becomes "HH:mm").
QString timeStampFormat(const QLocale& locale);

/// The current time of `clock` in timeStampFormat(locale), at most MaxTimeStampLength units.
QString timeStamp(const LocalClock& clock = systemClock(), const QLocale& locale = QLocale());

} // namespace tavlo
