#pragma once

// Conversion between the server's byte strings and UTF-16, by Windows code page number.
// Thread-safe: every thread keeps its own converters, so the worker may convert while the
// UI thread does.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo::codepage {

/// The code pages of the server code-page table, in the order of the Server page's list.
inline constexpr std::array<std::uint32_t, 18> TableCodePages = {
    0,     866,   1251,  1252,  1253,  1254, 1257, 20866, 21866,
    28592, 28593, 28594, 28595, 28597, 932,  936,  949,   65001};

/// The UTF-8 code page.
inline constexpr std::uint32_t Utf8 = 65001;

/// True for a code page of the table.
bool isKnown(std::uint32_t codePage);

/// The iconv name of a code page of the server code-page table ("UTF-8" for 65001, the
/// locale's codeset for 0, "UTF-8" where that codeset is plain ASCII); null for a number
/// outside the table.
const char* iconvName(std::uint32_t codePage);

/// Bytes in `codePage` to UTF-16. Invalid input bytes become U+FFFD; nothing is cut. A
/// number outside the table counts as 0.
QString toWide(QByteArrayView bytes, std::uint32_t codePage);

/// UTF-16 to bytes in `codePage`. Characters the code page cannot hold become "?". A number
/// outside the table counts as 0.
QByteArray fromWide(QStringView text, std::uint32_t codePage);

} // namespace tavlo::codepage
