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
#include <optional>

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

// Incoming text, UTF-8 first. Most clients send UTF-8 whatever the server entry says, and an
// old one in the same channel sends its own code page, so each field is judged on its own.

/// What an entry on UTF-8 falls back to when its FallbackCodePage names nothing usable.
inline constexpr std::uint32_t DefaultFallbackCodePage = 1252;

/// True for a code page a field that is not UTF-8 can be read with: every table page but
/// UTF-8 and 0 (the locale's, which is UTF-8 on most systems).
bool isFallbackCodePage(std::uint32_t codePage);

/// What a stored FallbackCodePage loads as: itself when isFallbackCodePage(), else
/// DefaultFallbackCodePage.
std::uint32_t checkedFallbackCodePage(std::uint32_t codePage);

/// The code page a field that is not UTF-8 is read with, for an entry on `codePage` whose
/// FallbackCodePage is `fallback`: the entry's own page, unless that page is UTF-8 itself
/// (65001, or 0 where the locale is UTF-8); then `fallback`, or DefaultFallbackCodePage when
/// `fallback` is no fallback page.
std::uint32_t fallbackFor(std::uint32_t codePage, std::uint32_t fallback);

/// How a field's bytes stand as UTF-8.
enum class Utf8Form {
    Ascii,    ///< bytes below 0x80 only
    Valid,    ///< well-formed UTF-8 with at least one non-ASCII character
    CutAtEnd, ///< well-formed up to a last character that the end of the field cuts short
    Invalid,  ///< anything else: a byte no UTF-8 has, an overlong form, a surrogate
};

/// What ngircd puts at the end of a line it had to cut; the cut character comes before it.
inline constexpr QByteArrayView CutMarker = "[CUT]";

/// The answer of checkUtf8().
struct Utf8Check {
    Utf8Form form = Utf8Form::Ascii;
    qsizetype wholeLength = 0; ///< bytes up to the cut character (CutAtEnd), else all of them
    bool marked = false;       ///< CutAtEnd only: CutMarker follows the cut character
};

/// Classifies `bytes` in one pass without allocating. Overlong forms, encoded surrogates and
/// values above U+10FFFF are invalid. A cut last character counts as CutAtEnd only with some
/// evidence of UTF-8 beside it (an earlier non-ASCII character, or at least one of its
/// continuation bytes): a lone lead byte after plain ASCII is as likely a Latin-1 "café".
/// The cut character may be followed by CutMarker, which then ends the field.
Utf8Check checkUtf8(QByteArrayView bytes) noexcept;

/// One text field of a received line, decoded.
struct DecodedField {
    QString text;
    bool fellBack = false; ///< read with the fallback code page: a guess the event marks
};

/// Decodes one field of a line from an entry on `codePage` with FallbackCodePage `fallback`:
/// as UTF-8 when checkUtf8() finds it Ascii, Valid or CutAtEnd (without the cut character,
/// with a CutMarker after it kept), else with fallbackFor(codePage, fallback). Pure ASCII
/// takes a fast path. Any thread.
DecodedField decodeField(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallback);

/// Widens the ASCII start of `bytes` into `out` (room for bytes.size() units), one unit a
/// byte, and returns how many bytes that was: the first at or above 0x80 ends it.
qsizetype widenAscii(QByteArrayView bytes, char16_t* out) noexcept;

/// The first character of a text that an outgoing code page cannot hold.
struct Unencodable {
    qsizetype position = 0; ///< index of its first UTF-16 unit in the text
    char32_t character = 0; ///< the code point (a lone surrogate as itself)
};

/// The first character of `text` that `codePage` cannot hold, or none when all of it can; a
/// lone surrogate fits no code page. Lets a caller refuse a line instead of sending "?".
std::optional<Unencodable> findUnencodable(QStringView text, std::uint32_t codePage);

} // namespace tavlo::codepage
