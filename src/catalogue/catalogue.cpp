/*
 * Looks up numbered texts in a table built into the program and fills in their placeholders.
 * find() is the common lookup behind contains(), text() and format(), and format() passes the text
 * it finds to formatPattern(). Two conditions on the table, ascending numbers and bounded text
 * lengths, are checked while compiling, so a bad entry stops the build.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
#include <array>

namespace tavlo::catalogue {

namespace {

constexpr Entry Table[] = {
#include "catalogue/catalogue_table.inc"
};

constexpr bool isAscending()
{
    for (std::size_t i = 1; i < std::size(Table); ++i) {
        // Equal neighbours fail too, so each number occurs once.
        if (Table[i - 1].number >= Table[i].number) {
            return false;
        }
    }
    return true;
}
static_assert(isAscending(), "the catalogue is looked up by binary search");

constexpr std::size_t length(const char16_t* s)
{
    std::size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

constexpr bool allFit()
{
    for (const Entry& e : Table) {
        if (length(e.text) > static_cast<std::size_t>(MaxFormattedLength)) {
            return false;
        }
    }
    return true;
}
static_assert(allFit(), "no catalogue text is longer than a formatted result may be");

const Entry* find(int number)
{
    // lower_bound gives the first entry not below the number, which may be a larger one or the
    // end, so both are ruled out before it is returned.
    const auto* it = std::lower_bound(std::begin(Table), std::end(Table), number,
                                      [](const Entry& e, int n) { return e.number < n; });
    return (it != std::end(Table) && it->number == number) ? it : nullptr;
}

} // namespace

std::span<const Entry> entries()
{
    return Table;
}

bool contains(int number)
{
    return find(number) != nullptr;
}

QString text(int number)
{
    const Entry* e = find(number);
    return e ? QString::fromUtf16(e->text) : QString();
}

// Arguments are used in order, and both %s and %i insert the next one's text, whichever letter is
// written. "%s: %i%%" with the texts "ann" and "3" gives "ann: 3%". Inserted text is not scanned
// again, so a percent sign in it stays as it is.
QString formatPattern(QStringView pattern, std::initializer_list<Arg> arguments)
{
    QString out;
    out.reserve(pattern.size() + 32);
    const Arg* next = arguments.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A percent sign at the very end has no letter after it and is copied as it stands; this
        // also keeps the read of i + 1 below in range.
        if (c != u'%' || i + 1 == pattern.size()) {
            out.append(c);
            continue;
        }
        const QChar kind = pattern[i + 1];
        if (kind == u's' || kind == u'i') {
            // A placeholder without an argument left disappears from the result; surplus arguments
            // are ignored.
            if (next != arguments.end()) {
                out.append(next->asText());
                ++next;
            }
            ++i;
        } else if (kind == u'%') {
            out.append(u'%');
            ++i;
        } else {
            // For another letter only the percent sign is copied here; the letter follows on the
            // next turn, so "%d" stays "%d".
            out.append(c);
        }
        if (out.size() > MaxFormattedLength) {
            break;
        }
    }
    if (out.size() > MaxFormattedLength) {
        qsizetype cut = MaxFormattedLength;
        // Cutting after a high surrogate would leave half a character, so the cut moves one unit
        // back.
        if (out[cut - 1].isHighSurrogate()) {
            --cut;
        }
        out.truncate(cut);
    }
    return out;
}

QString format(int number, std::initializer_list<Arg> arguments)
{
    const Entry* e = find(number);
    // An unknown number gives a null string, as in text().
    if (!e) {
        return QString();
    }
    return formatPattern(QStringView(e->text), arguments);
}

} // namespace tavlo::catalogue
