/*
 * Converts the text of preference fields between what an edit shows and what the settings hold, as
 * functions without state or widgets. The parsing and cutting functions report no errors: unusable
 * input becomes 0 or a shortened text. The after-connect text has one function for each direction,
 * LF in the edit and CR LF in storage. The code-page list is checked against the platform's table
 * while compiling.
 */
#include "settings/preferences/preference_fields.h"

#include "platform/codepage.h"
#include "settings/server_entry.h"

#include <QStringList>

namespace tavlo::prefs {

namespace {

// Compares position by position, so the same code pages in a different order fail the build as
// well.
constexpr bool sameCodePages()
{
    for (std::size_t i = 0; i < CodePageRows.size(); ++i) {
        if (CodePageRows[i].codePage != codepage::TableCodePages[i]) {
            return false;
        }
    }
    return true;
}
static_assert(sameCodePages(), "the Codepage: list and the code-page table must agree");

constexpr QChar Cr = u'\r';
constexpr QChar Lf = u'\n';

} // namespace

std::uint32_t parseUnsignedField(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<std::uint64_t>(text[i].unicode() - u'0');
        // Checking after each digit keeps `value` below 2^32 before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is. "4294967295" is returned as it
        // is, "4294967296" gives 0.
        if (value > 0xFFFFFFFFull) {
            return 0; // too large for the field: no number at all
        }
    }
    return digits ? static_cast<std::uint32_t>(value) : 0;
}

// A number above 65535 wraps and is not clamped: "65616" gives 80.
std::uint16_t portFromField(QStringView text)
{
    return static_cast<std::uint16_t>(parseUnsignedField(text) & 0xFFFFu);
}

QString cutText(const QString& text, int limit)
{
    // A negative limit means no limit.
    if (limit < 0 || text.size() <= limit) {
        return text;
    }
    qsizetype length = limit;
    // With limit 3, "ab" followed by a surrogate pair has 4 units; unit 2 is the pair's first
    // half, so the cut moves back to "ab". The length test keeps limit 0 from reading before the
    // start.
    if (length > 0 && text[length - 1].isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

// Every line end becomes one LF: "a\r\nb\rc" is shown as "a\nb\nc". A lone LF needs no case of its
// own, since the else branch copies it.
QString afterConnectForEdit(const QString& stored)
{
    QString shown;
    shown.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == Cr) {
            shown.append(Lf);
            if (i + 1 < stored.size() && stored[i + 1] == Lf) {
                ++i;
            }
        } else {
            shown.append(stored[i]);
        }
    }
    return shown;
}

QString afterConnectForStore(const QString& edited)
{
    QString stored;
    stored.reserve(edited.size() + 16);
    for (qsizetype i = 0; i < edited.size(); ++i) {
        const QChar c = edited[i];
        if (c == Cr || c == Lf) {
            if (c == Cr && i + 1 < edited.size() && edited[i + 1] == Lf) {
                ++i;
            }
            // A line end goes in whole or not at all. With one unit left the text stops here,
            // because skipping the break and going on would join two lines.
            if (stored.size() + 2 > MaxAfterConnectLength) {
                break;
            }
            stored.append(Cr).append(Lf);
            continue;
        }
        if (stored.size() + 1 > MaxAfterConnectLength) {
            break;
        }
        stored.append(c);
    }
    return cutText(stored, MaxAfterConnectLength);
}

// Only one separator goes: "/logs/" becomes "/logs", and "/logs//" becomes "/logs/".
QString logPathForStore(const QString& edited)
{
    if (edited.size() > 1 && (edited.endsWith(u'/') || edited.endsWith(u'\\'))) {
        return edited.left(edited.size() - 1);
    }
    return edited;
}

int codePageRowOf(std::uint32_t codePage)
{
    for (std::size_t i = 0; i < CodePageRows.size(); ++i) {
        if (CodePageRows[i].codePage == codePage) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString qtFileFilter(QStringView catalogueFilter)
{
    const QStringList parts = catalogueFilter.toString().split(u'#');
    QStringList filters;
    // "Wave#*.wav##" splits into "Wave", "*.wav", "" and ""; the first pair gives "Wave (*.wav)"
    // and the empty pair ends the list. A last name without a pattern is dropped by the loop's
    // bound.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString& pattern = parts[i + 1];
        if (name.isEmpty() && pattern.isEmpty()) {
            break; // the list's end
        }
        const QString bracketed = QLatin1Char('(') + pattern + QLatin1Char(')');
        filters.append(name.endsWith(bracketed) ? name : name + QLatin1Char(' ') + bracketed);
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace tavlo::prefs
