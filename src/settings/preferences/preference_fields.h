#pragma once

// What the Preferences pages do to the text of their fields, window-free: number fields,
// length limits, the after-connect lines, the log folder, the code-page and font lists and
// the sound files' filter.

#include "catalogue/catalogue_ids.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo::prefs {

/// Longest text of a one-line field, in UTF-16 units.
inline constexpr int MaxFieldLength = 254;
/// Longest file or folder path a field keeps (Linux paths run far beyond 260).
inline constexpr int MaxPathLength = 4095;

/// A digits-only field as a number: leading blanks skipped, digits read up to the first
/// other character. No digits, or a number above 2^32 - 1, gives 0.
std::uint32_t parseUnsignedField(QStringView text);
/// A port field: the number's low 16 bits.
std::uint16_t portFromField(QStringView text);

/// `text` cut to `limit` units, never between the two halves of a surrogate pair.
QString cutText(const QString& text, int limit);

/// The stored after-connect text (lines separated by CR LF) as the edit shows it: one line
/// per LF. A lone CR or LF of a hand-edited file counts as a line end too.
QString afterConnectForEdit(const QString& stored);
/// The edit's text as it is stored: lines separated by CR LF, at most MaxAfterConnectLength
/// units, never ending inside a CR LF pair or a surrogate pair.
QString afterConnectForStore(const QString& edited);

/// The log folder as it is stored: one trailing "/" or "\" removed, unless the folder is
/// that separator alone (the root would become an empty path).
QString logPathForStore(const QString& edited);

/// One row of the "Codepage:" list.
struct CodePageRow {
    std::uint32_t codePage;
    int text; ///< catalogue number
};

/// The "Codepage:" list in its order; the same code pages as codepage::TableCodePages.
inline constexpr std::array<CodePageRow, 18> CodePageRows = {{
    {0, Msg::CodePageActive},
    {866, Msg::CodePage866},
    {1251, Msg::CodePage1251},
    {1252, Msg::CodePage1252},
    {1253, Msg::CodePage1253},
    {1254, Msg::CodePage1254},
    {1257, Msg::CodePage1257},
    {20866, Msg::CodePageKoi8U},
    {21866, Msg::CodePage21866},
    {28592, Msg::CodePage28592},
    {28593, Msg::CodePage28593},
    {28594, Msg::CodePage28594},
    {28595, Msg::CodePage28595},
    {28597, Msg::CodePage28597},
    {932, Msg::CodePageShiftJis},
    {936, Msg::CodePageGbk},
    {949, Msg::CodePageKorean},
    {65001, Msg::CodePageUtf8},
}};
/// The row of `codePage`, or -1 when the list has none (nothing is selected then).
int codePageRowOf(std::uint32_t codePage);

/// Catalogue numbers of the "Chat font face:" and "Size:" lists, by `ff` and `fs`.
inline constexpr std::array<int, 3> FontFaceTexts = {Msg::FontSystem, Msg::FontInstalled,
                                                     Msg::FontSystemFixed};
inline constexpr std::array<int, 3> FontSizeTexts = {Msg::FontSizeSmall, Msg::FontSizeMedium,
                                                     Msg::FontSizeLarge};
/// Catalogue numbers of the "Touch sizes:" list, by `TouchSizes`.
inline constexpr std::array<int, 3> TouchSizesTexts = {Msg::TouchSizesAuto, Msg::TouchSizesOn,
                                                       Msg::TouchSizesOff};
/// Catalogue numbers of the "Theme:" list, by `Theme`.
inline constexpr std::array<int, 3> ThemeTexts = {Msg::ThemeSystem, Msg::ThemeLight,
                                                  Msg::ThemeDark};

/// A filter of the catalogue's form ("name#pattern#name#pattern##") in Qt's
/// ("name (pattern);;name (pattern)"); a name already ending in "(pattern)" is kept as is.
QString qtFileFilter(QStringView catalogueFilter);

} // namespace tavlo::prefs
