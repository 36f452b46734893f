#pragma once

// Conversion between the server's byte strings and UTF-16, by Windows code page number.
// Thread-safe: every thread keeps its own converters, so the worker may convert while the
// UI thread does.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavlo::codepage {

/// The code pages of the server code-page table, in the order of the Server page's list.
inline constexpr std::array<std::uint32_t, 18> TableCodePages = {
    0,     866,   1251,  1252,  1253,  1254, 1257, 20866, 21866,
    28592, 28593, 28594, 28595, 28597, 932,  936,  949,   65001};

/// The UTF-8 code page.
inline constexpr std::uint32_t Utf8 = 65001;

/// How the bytes of a code page make up its characters.
enum class ByteForm {
    SingleByte, ///< every byte is a character
    Utf8,       ///< sequences of one to four bytes
    LeadByte,   ///< a lead byte and the byte after it are one character (932, 936, 949)
    Locale,     ///< the locale's own multibyte codeset, read as the C library reads it
};

/// What a code page number stands for.
struct CodePageRule {
    std::uint32_t codePage; ///< the number in effect: the table's own, or 0 for any other
    const char* iconvName;  ///< the codeset it converts with
    ByteForm form;
};

/// The one answer to "what is code page N", for the converter and the line cutter alike. A
/// number of the table stands for itself and any other number for 0. Code page 0 is the
/// locale's codeset, except that an empty or plain ASCII codeset (the C locale of containers)
/// means UTF-8, since ASCII would turn every accented letter into a replacement.
CodePageRule ruleOf(std::uint32_t codePage);

/// True for a code page of the table.
bool isKnown(std::uint32_t codePage);

/// What a stored code page loads as: itself when it is in the table, else 0.
std::uint32_t checkedCodePage(std::uint32_t codePage);

/// The codeset `codePage` converts with: ruleOf(codePage).iconvName, never null.
const char* iconvName(std::uint32_t codePage);

/// The length of the longest start of `bytes`, at most `limit` bytes long, that ends between
/// two characters of `codePage` (`bytes` itself begins with a character). A byte that is no
/// valid character counts as one.
std::size_t characterBoundary(QByteArrayView bytes, std::size_t limit, std::uint32_t codePage);

/// Bytes in `codePage` to UTF-16. Invalid input bytes become U+FFFD; nothing is cut. A
/// number outside the table counts as 0.
QString toWide(QByteArrayView bytes, std::uint32_t codePage);

/// UTF-16 to bytes in `codePage`. Characters the code page cannot hold become "?". A number
/// outside the table counts as 0.
QByteArray fromWide(QStringView text, std::uint32_t codePage);

} // namespace tavlo::codepage
