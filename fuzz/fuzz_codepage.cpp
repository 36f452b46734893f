// The UTF-8-first field decoder and its fallback over arbitrary bytes, for an entry on any
// code page of the table with any fallback: valid UTF-8 always reads as UTF-8 and gives its
// bytes back, a cut last character (before a cut marker or not) is all that a cut reading
// leaves out, anything else is read whole by a fallback page that is never UTF-8, and the
// outgoing check agrees with the converter about what it would have to replace.

#include "platform/codepage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tavlo::codepage;
    if (size < 2) {
        return 0;
    }
    const std::uint32_t entry = TableCodePages[data[0] % TableCodePages.size()];
    // Now and then a number outside the table, which must count as 0 or as the default.
    const std::uint32_t fallback =
        data[1] == 0xFF ? 0xFFFFFFFFu : TableCodePages[data[1] % TableCodePages.size()];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2),
                               static_cast<qsizetype>(size - 2));

    const Utf8Check utf8 = checkUtf8(bytes);
    const DecodedField field = decodeField(bytes, entry, fallback);
    const bool valid = utf8.form == Utf8Form::Ascii || utf8.form == Utf8Form::Valid;
    check(valid == bytes.isValidUtf8()); // Qt's rule, written by others
    switch (utf8.form) {
    case Utf8Form::Ascii:
    case Utf8Form::Valid:
        check(!field.fellBack);
        check(utf8.wholeLength == bytes.size());
        check(field.text.toUtf8() == bytes);
        check(field.text == QString::fromUtf8(bytes));
        break;
    case Utf8Form::CutAtEnd: {
        check(!field.fellBack);
        const qsizetype marker = utf8.marked ? CutMarker.size() : 0;
        check(!utf8.marked || bytes.endsWith(CutMarker));
        const qsizetype cut = bytes.size() - marker - utf8.wholeLength; // the cut character
        check(cut >= 1 && cut <= 3);
        check(bytes.first(utf8.wholeLength).isValidUtf8());
        const QByteArray shown = bytes.first(utf8.wholeLength).toByteArray() +
                                 (utf8.marked ? CutMarker.toByteArray() : QByteArray());
        check(field.text.toUtf8() == shown);
        break;
    }
    case Utf8Form::Invalid: {
        check(field.fellBack);
        const std::uint32_t page = fallbackFor(entry, fallback);
        check(page != Utf8 && isKnown(page));
        check(field.text == toWide(bytes, page));
        if (ruleOf(page).form == ByteForm::SingleByte) {
            check(field.text.size() == bytes.size()); // every byte is one character
        }
        break;
    }
    }

    // Whatever was read goes back out: the check must name a character exactly when the
    // converter would put a "?" for one. Trail bytes of the lead-byte pages never look like
    // "?", so a "?" in the output that the text did not have is a replacement.
    const std::optional<Unencodable> refused = findUnencodable(field.text, entry);
    if (refused) {
        check(refused->position >= 0 && refused->position < field.text.size());
        const QChar unit = field.text[refused->position];
        check(unit.isSurrogate() ? refused->character >= 0xD800
                                 : refused->character == unit.unicode());
    } else if (!field.text.contains(u'?')) {
        check(!fromWide(field.text, entry).contains('?'));
    }
    return 0;
}
