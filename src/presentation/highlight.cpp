/*
 * Decides whether a message mentions the user by searching it for the own nick and then for the
 * entries of a comma-separated list. Both searches go through containsWord, which accepts a hit
 * only at word boundaries.
 */
#include "presentation/highlight.h"

#include "presentation/colour_codes.h"

#include <QString>

namespace tavlo {

namespace {

bool isWordCharacter(QChar c)
{
    if (c.isLetterOrNumber()) {
        return true;
    }
    switch (c.unicode()) {
    case u'-':
    case u'_':
    case u'[':
    case u']':
    case u'\\':
    case u'`':
    case u'^':
    case u'{':
    case u'}':
    case u'|':
        return true;
    default:
        return false;
    }
}

// A tab or line break counts as well and just sends the text through stripIrcCodes.
bool hasControlCodes(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20) {
            return true;
        }
    }
    return false;
}

} // namespace

// For "bob" in "bobby bob" the hit at 0 fails because 'b' follows it, the search resumes at 1, and
// the hit at 6 ends the text and counts.
bool containsWord(QStringView text, QStringView needle)
{
    if (needle.isEmpty()) {
        return false;
    }
    // A word that starts or ends in punctuation ("c++") needs no boundary on that side.
    const bool edgeBefore = isWordCharacter(needle.front());
    const bool edgeAfter = isWordCharacter(needle.back());
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0) {
            return false;
        }
        const qsizetype end = at + needle.size();
        const bool startsWord = !edgeBefore || at == 0 || !isWordCharacter(text[at - 1]);
        const bool endsWord = !edgeAfter || end == text.size() || !isWordCharacter(text[end]);
        if (startsWord && endsWord) {
            return true;
        }
        from = at + 1;
    }
}

bool namesUser(QStringView text, QStringView ownNick, QStringView words)
{
    // Most messages carry no codes: look at them as they are, without a copy.
    QString stripped;
    if (hasControlCodes(text)) {
        stripped = stripIrcCodes(text);
        // The view now points into stripped, which is why that string is declared outside this
        // block.
        text = stripped;
    }
    if (containsWord(text, ownNick)) {
        return true;
    }
    qsizetype start = 0;
    // With "a," the last round starts at 2, equal to the size, and yields an empty entry that
    // containsWord turns down.
    while (start <= words.size()) {
        qsizetype comma = words.indexOf(u',', start);
        if (comma < 0) {
            comma = words.size();
        }
        if (containsWord(text, words.sliced(start, comma - start).trimmed())) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

} // namespace tavlo
