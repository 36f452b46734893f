#include "platform/codepage.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace tavlo::codepage {
namespace {

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

/// How one field reads on an entry: the text shown and whether it was a guess.
struct Reading {
    const char16_t* text;
    bool fellBack;
};

struct FieldCase {
    const char* what;
    const char* bytes; ///< hex
    Reading onUtf8;    ///< entry on 65001, FallbackCodePage 1252
    Reading onCp1251;  ///< entry on 1251
};

// Expected texts were read off the code page charts, not made with iconv.
constexpr FieldCase FieldCases[] = {
    {"plain ASCII", "68656c6c6f2c20776f726c64", {u"hello, world", false}, {u"hello, world", false}},
    {"empty", "", {u"", false}, {u"", false}},
    {"UTF-8 Cyrillic and an emoji",
     "d09fd180d0b8d0b2d0b5d1822c20f09f8e89",
     {u"Привет, 🎉", false},
     {u"Привет, 🎉", false}},
    {"UTF-8 accents",
     "636166c3a920c3bc62657220e282ac",
     {u"café über €", false},
     {u"café über €", false}},
    {"CP1251 Cyrillic", "cff0e8e2e5f22c20ece8f0", {u"Ïðèâåò, ìèð", true}, {u"Привет, мир", true}},
    {"Latin-1", "4772fcdf652c20636166e9", {u"Grüße, café", true}, {u"GrьЯe, cafй", true}},
    {"CP1252 smart quotes", "93486994206974927320", {u"“Hi” it’s ", true}, {u"“Hi” it’s ", true}},
    {"Shift-JIS", "82b182f182c982bf82cd", {u"‚±‚ñ‚É‚¿‚Í", true}, {u"‚±‚с‚Й‚ї‚Н", true}},
    {"UTF-8 cut inside its last character",
     "d09fd180d0b8d0b2d0b5d1",
     {u"Приве", false},
     {u"Приве", false}},
    {"ASCII, then an emoji cut after two of its four bytes",
     "6f6b20f09f",
     {u"ok ", false},
     {u"ok ", false}},
    {"ASCII, then a lone lead byte: Latin-1 as likely",
     "636166e9",
     {u"café", true},
     {u"cafй", true}},
    {"UTF-8 cut before ngircd's marker",
     "d0b6d0b6f09f5b4355545d",
     {u"жж[CUT]", false},
     {u"жж[CUT]", false}},
    {"the marker after a character cut with no evidence",
     "6f6be95b4355545d",
     {u"oké[CUT]", true},
     {u"okй[CUT]", true}},
    {"the marker after an invalid byte",
     "d0b6ff5b4355545d",
     {u"Ð¶ÿ[CUT]", true},
     {u"Р¶я[CUT]", true}},
    {"overlong slash, two bytes", "61c0af62", {u"aÀ¯b", true}, {u"aАЇb", true}},
    {"overlong slash, three bytes", "e080af", {u"à€¯", true}, {u"аЂЇ", true}},
    {"overlong NUL, four bytes", "f0808080", {u"ð€€€", true}, {u"рЂЂЂ", true}},
    {"surrogate encoded in UTF-8", "61eda08062", {u"aí\u00a0€b", true}, {u"aн\u00a0Ђb", true}},
    {"surrogate pair encoded as two sequences",
     "eda0bdedb8800a",
     {u"í\u00a0½í¸€\n", true},
     {u"н\u00a0ЅнёЂ\n", true}},
    {"past U+10FFFF", "f4bfbfbf", {u"ô¿¿¿", true}, {u"фїїї", true}},
    {"continuation byte without a lead", "41bf42", {u"A¿B", true}, {u"AїB", true}},
};

TEST(DecodeField, EachFieldReadsAsUtf8FirstThenWithTheFallback)
{
    for (const FieldCase& c : FieldCases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = hex(c.bytes);
        const DecodedField onUtf8 = decodeField(bytes, Utf8, DefaultFallbackCodePage);
        EXPECT_EQ(onUtf8.text, QString::fromUtf16(c.onUtf8.text));
        EXPECT_EQ(onUtf8.fellBack, c.onUtf8.fellBack);
        // The fallback number is only for an entry on UTF-8: one on 1251 falls back to 1251.
        const DecodedField onCp1251 = decodeField(bytes, 1251, 932);
        EXPECT_EQ(onCp1251.text, QString::fromUtf16(c.onCp1251.text));
        EXPECT_EQ(onCp1251.fellBack, c.onCp1251.fellBack);
    }
}

TEST(DecodeField, NickAndTextOfOneLineAreJudgedEachOnItsOwn)
{
    const QByteArray nick = hex("d094d0b8d0bcd0b0");   // "Дима" in UTF-8
    const QByteArray text = hex("eff0e8e2e5f2212121"); // "привет!!!" in CP1251
    for (std::uint32_t entry : {Utf8, 1251u}) {
        SCOPED_TRACE(entry);
        const DecodedField n = decodeField(nick, entry, 1251);
        EXPECT_EQ(n.text, QStringLiteral("Дима"));
        EXPECT_FALSE(n.fellBack);
        const DecodedField t = decodeField(text, entry, 1251);
        EXPECT_EQ(t.text, QStringLiteral("привет!!!"));
        EXPECT_TRUE(t.fellBack);
    }
}

TEST(DecodeField, AnEntryOnUtf8FallsBackToTheChosenPage)
{
    const QByteArray shiftJis = hex("82b182f182c982bf82cd");
    EXPECT_EQ(decodeField(shiftJis, Utf8, 932).text, QStringLiteral("こんにちは"));
    const QByteArray koi8r = hex("f0d2c9d7c5d4");
    EXPECT_EQ(decodeField(koi8r, Utf8, 20866).text, QStringLiteral("Привет"));
    // A fallback that is no fallback page reads as CP1252.
    for (std::uint32_t unusable : {0u, Utf8, 1250u}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(decodeField(koi8r, Utf8, unusable).text, QStringLiteral("ðÒÉ×ÅÔ"));
    }
}

TEST(DecodeField, TheFallbackPageFollowsTheEntry)
{
    struct Case {
        std::uint32_t entry;
        std::uint32_t fallback;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {Utf8, 1251, 1251}, {Utf8, 932, 932},     {Utf8, Utf8, 1252},
        {Utf8, 0, 1252},    {Utf8, 1250, 1252},   {1251, 932, 1251},
        {932, 1252, 932},   {20866, Utf8, 20866}, {28597, 0, 28597},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.fallback));
        EXPECT_EQ(fallbackFor(c.entry, c.fallback), c.expected);
    }
}

TEST(DecodeField, ALocaleThatIsUtf8CountsAsAnEntryOnUtf8)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); // a plain ASCII locale means UTF-8
    EXPECT_EQ(fallbackFor(0, 1251), 1251u);
    EXPECT_EQ(fallbackFor(4242, 866), 866u) << "a number outside the table stands for 0";
    const DecodedField field = decodeField(hex("cff0e8e2e5f2"), 0, 1251);
    EXPECT_EQ(field.text, QStringLiteral("Привет"));
    EXPECT_TRUE(field.fellBack);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DecodeField, FallbackPagesAreTheTableWithoutUtf8AndTheLocale)
{
    int count = 0;
    for (std::uint32_t cp : TableCodePages) {
        SCOPED_TRACE(cp);
        const bool expected = cp != 0 && cp != Utf8;
        EXPECT_EQ(isFallbackCodePage(cp), expected);
        EXPECT_EQ(checkedFallbackCodePage(cp), expected ? cp : DefaultFallbackCodePage);
        count += expected ? 1 : 0;
    }
    EXPECT_EQ(count, 16);
    for (std::uint32_t outside : {1250u, 65000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(isFallbackCodePage(outside));
        EXPECT_EQ(checkedFallbackCodePage(outside), DefaultFallbackCodePage);
    }
}

TEST(CheckUtf8, FormAndWholeLength)
{
    struct Case {
        const char* bytes; ///< hex
        Utf8Form form;
        qsizetype wholeLength;
        bool marked = false;
    };
    const Case cases[] = {
        {"", Utf8Form::Ascii, 0},
        {"00417f", Utf8Form::Ascii, 3},
        {"c280", Utf8Form::Valid, 2},                  // U+0080, the first two-byte one
        {"dfbf", Utf8Form::Valid, 2},                  // U+07FF
        {"e0a080", Utf8Form::Valid, 3},                // U+0800
        {"ed9fbf", Utf8Form::Valid, 3},                // U+D7FF, just below the surrogates
        {"ee8080", Utf8Form::Valid, 3},                // U+E000, just above them
        {"efbfbf", Utf8Form::Valid, 3},                // U+FFFF
        {"f0908080", Utf8Form::Valid, 4},              // U+10000
        {"f48fbfbf", Utf8Form::Valid, 4},              // U+10FFFF
        {"41c3a9e282acf09f8e89", Utf8Form::Valid, 10}, // one of each length
        {"c3a9c3", Utf8Form::CutAtEnd, 2},             // an earlier character vouches
        {"41e282", Utf8Form::CutAtEnd, 1},             // a continuation byte vouches
        {"41f09f8e", Utf8Form::CutAtEnd, 1},
        {"41f09f8e5b4355545d", Utf8Form::CutAtEnd, 1, true}, // ngircd's marker after the cut
        {"c3a95b4355545d", Utf8Form::Valid, 7},              // a whole character before it
        {"41e25b4355545d", Utf8Form::Invalid, 7},            // no evidence, marker or not
        {"c3a9c35b43555d", Utf8Form::Invalid, 7},            // not quite the marker
        {"e2", Utf8Form::Invalid, 1},                        // a lone lead byte: no evidence
        {"414243e9", Utf8Form::Invalid, 4},
        {"e080", Utf8Form::Invalid, 2},     // the start of an overlong form
        {"eda0", Utf8Form::Invalid, 2},     // the start of a surrogate
        {"f490", Utf8Form::Invalid, 2},     // the start of a value past U+10FFFF
        {"c3a9c3c3", Utf8Form::Invalid, 4}, // a cut character not at the end
        {"c1bf", Utf8Form::Invalid, 2},
        {"e08080", Utf8Form::Invalid, 3},
        {"eda080", Utf8Form::Invalid, 3},
        {"edbfbf", Utf8Form::Invalid, 3},
        {"f08fbfbf", Utf8Form::Invalid, 4},
        {"f5808080", Utf8Form::Invalid, 4},
        {"ff", Utf8Form::Invalid, 1},
        {"c328", Utf8Form::Invalid, 2}, // lead without its continuation
        {"e28228", Utf8Form::Invalid, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Utf8Check check = checkUtf8(hex(c.bytes));
        EXPECT_EQ(check.form, c.form);
        EXPECT_EQ(check.wholeLength, c.wholeLength);
        EXPECT_EQ(check.marked, c.marked);
    }
}

TEST(CheckUtf8, AgreesWithQtOnEveryShortSequence)
{
    // Every sequence of one or two bytes, and every three-byte one with a lead of E0 to EF,
    // against Qt's own validity rule (which also refuses overlong forms and surrogates).
    // Qt calls a cut sequence invalid; a cut one must at least be whole up to the cut.
    int checked = 0;
    const auto compare = [&checked](const QByteArray& bytes) {
        const Utf8Check check = checkUtf8(bytes);
        const bool qtValid = QByteArrayView(bytes).isValidUtf8();
        const bool valid = check.form == Utf8Form::Ascii || check.form == Utf8Form::Valid;
        if (valid != qtValid) {
            ADD_FAILURE() << bytes.toHex().constData();
        }
        if (check.form == Utf8Form::CutAtEnd &&
            !QByteArrayView(bytes).first(check.wholeLength).isValidUtf8()) {
            ADD_FAILURE() << "cut " << bytes.toHex().constData();
        }
        ++checked;
    };
    QByteArray bytes(3, '\0');
    for (int a = 0; a < 256; ++a) {
        compare(QByteArray(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            compare(QByteArray{static_cast<char>(a), static_cast<char>(b)});
            if (a < 0xE0 || a > 0xEF) {
                continue;
            }
            for (int c = 0; c < 256; ++c) {
                bytes[0] = static_cast<char>(a);
                bytes[1] = static_cast<char>(b);
                bytes[2] = static_cast<char>(c);
                compare(bytes);
            }
        }
    }
    EXPECT_EQ(checked, 256 + 256 * 256 + 16 * 256 * 256);
}

TEST(DecodeField, EveryCodePointRoundTrips)
{
    // Each code point between ASCII runs of every length up to the fast path's word of 8.
    for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 61)) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const QString one = QString::fromUcs4(&c, 1);
        const QString text = QStringLiteral("ab") + one + QStringLiteral("0123456789") + one;
        const QByteArray utf8 = text.toUtf8();
        const DecodedField field = decodeField(utf8, 1251, 1251);
        if (field.text != text || field.fellBack) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            break;
        }
    }
}

TEST(WidenAscii, StopsAtTheFirstHighByteAtEveryLengthAndPlace)
{
    // Every length around the 4-, 8- and 16-byte steps, with the first high byte at every
    // place (or none): the units before it are the bytes, nothing at or after it is written.
    for (qsizetype size = 0; size <= 40; ++size) {
        for (qsizetype high = 0; high <= size; ++high) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", high byte at " << high);
            QByteArray bytes(size, '\0');
            for (qsizetype i = 0; i < size; ++i) {
                bytes[i] = static_cast<char>('!' + (i * 7) % 90);
            }
            if (high < size) {
                bytes[high] = static_cast<char>(0x80 + high);
            }
            std::vector<char16_t> out(static_cast<std::size_t>(size) + 1, u'#');
            ASSERT_EQ(widenAscii(bytes, out.data()), high);
            for (qsizetype i = 0; i < high; ++i) {
                ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<char16_t>(bytes[i]));
            }
            // The 16-byte step stores a whole chunk only when all of it is ASCII.
            for (qsizetype i = high; i <= size; ++i) {
                ASSERT_EQ(out[static_cast<std::size_t>(i)], u'#');
            }
        }
    }
}

TEST(DecodeField, FieldsLongerThanAnyLineReadTheSame)
{
    // Past what decodes on the stack, with the non-ASCII part straddling its end.
    QString text = QString(1000, u'a');
    while (text.size() < 3000) {
        text += QStringLiteral("жé🎉 ");
    }
    const QByteArray utf8 = text.toUtf8();
    const DecodedField whole = decodeField(utf8, 1251, 1251);
    EXPECT_FALSE(whole.fellBack);
    EXPECT_TRUE(whole.text == text);

    const QByteArray cut = utf8 + QByteArray::fromHex("f09f") + "[CUT]";
    const DecodedField marked = decodeField(cut, Utf8, 1252);
    EXPECT_FALSE(marked.fellBack);
    EXPECT_TRUE(marked.text == text + QStringLiteral("[CUT]"));

    const QByteArray cp1251 = QByteArray(2000, 'a') + fromWide(u"Привет", 1251);
    const DecodedField old = decodeField(cp1251, Utf8, 1251);
    EXPECT_TRUE(old.fellBack);
    EXPECT_TRUE(old.text == QString(2000, u'a') + QStringLiteral("Привет"));
}

TEST(FindUnencodable, NamesTheFirstCharacterAPageCannotHold)
{
    struct Case {
        std::uint32_t codePage;
        const char16_t* text;
        qsizetype position; ///< -1: it all fits
        char32_t character;
    };
    const Case cases[] = {
        {1252, u"hello", -1, 0},
        {1252, u"café “quoted” €", -1, 0},
        {1252, u"ok Привет", 3, U'П'},
        {1251, u"Привет, мир", -1, 0},
        {1251, u"Привет é", 7, U'é'},
        {1251, u"a🎉b", 1, U'🎉'}, // a pair is one character
        {Utf8, u"any 🎉 мир 漢字", -1, 0},
        {932, u"こんにちは 한", 6, U'한'},
        {20866, u"їжак", 0, U'ї'}, // KOI8-R has no ї, KOI8-U has
        {21866, u"їжак", -1, 0},
        {28597, u"Καλημέρα x\u6F22", 10, U'\u6F22'}, // the last character
        {866, u"€", 0, U'€'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const std::optional<Unencodable> found = findUnencodable(text, c.codePage);
        if (c.position < 0) {
            EXPECT_FALSE(found.has_value());
            EXPECT_EQ(toWide(fromWide(text, c.codePage), c.codePage), text);
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->position, c.position);
        EXPECT_EQ(found->character, c.character);
    }
}

TEST(FindUnencodable, ALoneSurrogateFitsNoPage)
{
    const QString high = QStringLiteral("ab") + QChar(0xD83C);
    const QString low = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b");
    for (std::uint32_t cp : {Utf8, 1251u, 932u, 1252u}) {
        SCOPED_TRACE(cp);
        const auto atEnd = findUnencodable(high, cp);
        ASSERT_TRUE(atEnd.has_value());
        EXPECT_EQ(atEnd->position, 2);
        EXPECT_EQ(atEnd->character, 0xD83Cu);
        const auto inside = findUnencodable(low, cp);
        ASSERT_TRUE(inside.has_value());
        EXPECT_EQ(inside->position, 1);
        EXPECT_EQ(inside->character, 0xDC00u);
    }
}

TEST(FindUnencodable, LongTextsAndRepeatedCallsStartClean)
{
    // Past the scratch buffer, so the check goes on after a full output.
    const QString text = QString(3000, QChar(u'ж')) + QStringLiteral("ö");
    for (int round = 0; round < 2; ++round) {
        const auto found = findUnencodable(text, 1251);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->position, 3000);
        EXPECT_EQ(found->character, U'ö');
        EXPECT_FALSE(findUnencodable(u"ж", 1251).has_value());
    }
    EXPECT_FALSE(findUnencodable(QStringView(), 1252).has_value());
}

} // namespace
} // namespace tavlo::codepage
