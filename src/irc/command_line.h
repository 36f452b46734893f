#pragma once

// How one outgoing command line is made from a format and its arguments, so that no
// argument can end the line early or make it longer than a server takes.

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tavlo {

/// The longest line a server takes, CR LF included. Every line sent fits in it.
inline constexpr std::size_t MaxLineBytes = 512;

/// Bytes of `argument` before its first CR, LF or NUL.
std::size_t safeLength(QByteArrayView argument);

/// Formats one line into `out` (MaxLineBytes bytes): each "%s" of `format` takes the next
/// argument, cut at its first CR, LF or NUL ("%%" is a "%"); then CR LF. A line that does
/// not fit is cut at a character boundary of `codePage` and still ends in CR LF. Returns the
/// length, CR LF included.
std::size_t formatCommandLine(char* out, const char* format,
                              std::initializer_list<QByteArrayView> arguments,
                              std::uint32_t codePage);

} // namespace tavlo
