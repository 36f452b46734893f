#pragma once

// Conversion between the server's byte strings and UTF-16, by Windows code page number.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace tavlo::codepage {

/// The iconv name of a code page of the server code-page table ("UTF-8" for 65001, the
/// locale's codeset for 0); null for a number outside the table.
const char* iconvName(std::uint32_t codePage);

/// Bytes in `codePage` to UTF-16. Invalid input bytes become U+FFFD; nothing is cut.
QString toWide(QByteArrayView bytes, std::uint32_t codePage);

/// UTF-16 to bytes in `codePage`. Characters the code page cannot hold become "?".
QByteArray fromWide(QStringView text, std::uint32_t codePage);

}  // namespace tavlo::codepage
