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

/// True when `format` is one a time stamp may take: it shows hours and minutes (QTime's
/// "H"/"h" and "m") and is at most MaxTimeStampLength units long.
bool isTimeStampFormat(QStringView format);

/// The current time of `clock` in `format` (QTime's format letters, the `TimeStampFormat`
/// setting), at most MaxTimeStampLength units; a format isTimeStampFormat() refuses gives
/// "HH:mm". Every stamp of a line is made here, so a stamp that shows more (a date) is a
/// change to this one function.
QString timeStampAs(const LocalClock& clock, QStringView format);

} // namespace tavlo
