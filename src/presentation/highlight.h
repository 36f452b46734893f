#pragma once

// Whether a message names the user: the own nick, or a word of the `Highlights` setting,
// each standing as a word of its own. Pure functions, like the formats.

#include <QStringView>

namespace tavlo {

/// True when `text` (as received: IRC codes are looked through) holds `ownNick` or one of
/// the comma-separated `words` as a whole word, compared case-insensitively. A word is
/// whole when the characters on either side are not letters, digits or nick characters
/// ("-_[]\\`^{}|"); blanks around a listed word do not count, empty entries match nothing.
bool namesUser(QStringView text, QStringView ownNick, QStringView words);

/// True when `needle` stands in `text` as a whole word (see namesUser), case-insensitively.
bool containsWord(QStringView text, QStringView needle);

} // namespace tavlo
