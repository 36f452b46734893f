// What a code page number stands for, and where its byte strings may be cut: the one rule
// the converter and the line cutter share.

#include "platform/codepage.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavlo::codepage {
namespace {

// Tries code page numbers on ruleOf and checkedCodePage, and byte limits on characterBoundary,
// with toWide and fromWide as the reference for where characters end. Numbers outside the table
// and 0 are answered from the current LC_CTYPE locale, so a test that expects a given answer for
// them first holds a CLocale or BuiltLocale object. Those objects change process-wide state and
// put the locale back on destruction. Tests on a built locale skip themselves where localedef
// cannot supply it.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

/// A locale built for the test with localedef, current for LC_CTYPE while this lives.
class BuiltLocale {
public:
    BuiltLocale(const char* source, const char* charmap, const char* name)
    {
        const QString folder = test::makeTempDir(QStringLiteral("locale"));
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QString::fromLatin1(source), QStringLiteral("-f"),
                         QString::fromLatin1(charmap),
                         folder + QLatin1Char('/') + QString::fromLatin1(name)});
        // waitForFinished also returns false when localedef could not be started, so a machine
        // without the tool ends up here too. active_ is still false then, and the destructor
        // leaves the locale alone.
        if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0) {
            return;
        }
        // The string setlocale returns may be overwritten by the next setlocale call, so it is
        // copied before the switch below.
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        // LOCPATH has to be set before setlocale, which looks the name up in that folder at the
        // time of the call.
        setenv("LOCPATH", QFile::encodeName(folder).constData(), 1);
        active_ = std::setlocale(LC_CTYPE, name) != nullptr;
        // A failed setlocale leaves the old locale in force, so just the variable is undone; the
        // destructor skips it while active_ is false.
        if (!active_) {
            unsetenv("LOCPATH");
        }
    }

    ~BuiltLocale()
    {
        if (active_) {
            std::setlocale(LC_CTYPE, saved_.c_str());
            unsetenv("LOCPATH");
        }
    }

    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

/// The C locale while this lives.
class CLocale {
public:
    // The initialiser copies the current name before the body switches to C; the other way round,
    // C itself would be saved.
    CLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C"); }
    ~CLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};

TEST(CodePageRule, EveryNumberStandsForATableRowOrForZero)
{
    struct Case {
        std::uint32_t codePage;
        const char* name;
        ByteForm form;
    };
    const Case table[] = {
        {866, "CP866", ByteForm::SingleByte},    {1251, "CP1251", ByteForm::SingleByte},
        {1257, "CP1257", ByteForm::SingleByte},  {20866, "KOI8-R", ByteForm::SingleByte},
        {21866, "KOI8-U", ByteForm::SingleByte}, {28597, "ISO-8859-7", ByteForm::SingleByte},
        {932, "CP932", ByteForm::LeadByte},      {936, "CP936", ByteForm::LeadByte},
        {949, "CP949", ByteForm::LeadByte},      {65001, "UTF-8", ByteForm::Utf8},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.codePage);
        const CodePageRule rule = ruleOf(c.codePage);
        EXPECT_EQ(rule.codePage, c.codePage);
        EXPECT_STREQ(rule.iconvName, c.name);
        EXPECT_EQ(rule.form, c.form);
    }
    // 950 (Big5) and 1250 are code pages elsewhere, but not in the table.
    const CodePageRule zero = ruleOf(0);
    EXPECT_EQ(zero.codePage, 0u);
    // Compared with the answer for 0 instead of a fixed name, so the check holds in whatever
    // locale the tests run.
    for (std::uint32_t outside : {950u, 1250u, 1u, 65000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(outside);
        const CodePageRule rule = ruleOf(outside);
        EXPECT_EQ(rule.codePage, 0u);
        EXPECT_STREQ(rule.iconvName, zero.iconvName);
        EXPECT_EQ(rule.form, zero.form);
    }
}

TEST(CodePageRule, AStoredNumberOutsideTheTableLoadsAsZero)
{
    for (std::uint32_t cp : TableCodePages) {
        EXPECT_EQ(checkedCodePage(cp), cp);
    }
    for (std::uint32_t outside : {950u, 1250u, 12000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(checkedCodePage(outside), 0u) << outside;
    }
}

TEST(CodePageRule, PlainAsciiLocaleIsUtf8ForConverterAndCutter)
{
    const CLocale c;
    const CodePageRule rule = ruleOf(0);
    EXPECT_STREQ(rule.iconvName, "UTF-8");
    EXPECT_EQ(rule.form, ByteForm::Utf8);
    // Cut where UTF-8 allows, and converted as UTF-8: the two agree.
    const QByteArray bytes("a\xc3\xa9"
                           "b");
    // Limit 2 falls between c3 and a9, so the cut moves back to 1, just after the a. The literal
    // is in two parts because the b would otherwise be read as a further hex digit of the last
    // escape.
    EXPECT_EQ(characterBoundary(bytes, 2, 0), 1u);
    EXPECT_EQ(characterBoundary(bytes, 2, 950), 1u);
    EXPECT_EQ(toWide(bytes.first(3), 0), QStringLiteral("a\u00e9"));
}

TEST(CodePageRule, ASingleByteLocaleCutsAnywhere)
{
    const BuiltLocale locale("ru_RU", "CP1251", "ru_RU.CP1251");
    if (!locale.active()) {
        GTEST_SKIP() << "a CP1251 locale cannot be built here";
    }
    const CodePageRule rule = ruleOf(0);
    EXPECT_STREQ(rule.iconvName, "CP1251");
    EXPECT_EQ(rule.form, ByteForm::SingleByte);
    EXPECT_EQ(characterBoundary(hex("cff0e8"), 2, 0), 2u);
    EXPECT_EQ(toWide(hex("cff0e8"), 0), QStringLiteral("При"));
}

TEST(CharacterBoundary, Cases)
{
    struct Case {
        const char* name;
        std::uint32_t codePage;
        const char* bytes; ///< hex
        // Most bytes the piece may hold; it can exceed the input, as 10 does for the two bytes
        // 6162, and the answer is then the input's size.
        std::size_t limit;
        std::size_t expected;
    };
    // Double-byte pages have to be read from the start, since a trail byte can have the value of a
    // lead: in 889f889f41 the first 9f is a trail, so limit 3 lands inside the second pair and
    // gives 2. Broken input counts too: stray 80 bytes are characters of their own, so limit 3
    // stays 3. A first character longer than the limit gives 0, as f09f9880 does at limit 3.
    const Case cases[] = {
        {"everything fits", 932, "82a082a0", 4, 4},
        {"a limit past the end", 65001, "6162", 10, 2},
        {"single-byte page", 1251, "e9e9e9", 2, 2},
        {"UTF-8 inside a two-byte letter", 65001, "61c3a9", 2, 1},
        {"UTF-8 between letters", 65001, "61c3a962", 3, 3},
        {"UTF-8 three-byte, two in", 65001, "e282ace282ac", 5, 3},
        {"UTF-8 three-byte, one in", 65001, "e282ace282ac", 4, 3},
        {"UTF-8 four-byte, nothing fits", 65001, "f09f988041", 3, 0},
        {"UTF-8 stray continuation bytes", 65001, "618080808062", 3, 3},
        {"UTF-8 sequence that breaks off", 65001, "61e28262", 2, 1},
        {"Shift JIS pair", 932, "82a082a0", 3, 2},
        {"Shift JIS one-byte kana first", 932, "b182a0", 2, 1},
        {"Shift JIS one-byte kana moves the pairs", 932, "b182a0", 3, 3},
        {"Shift JIS trail byte that looks like a lead", 932, "889f889f41", 3, 2},
        {"Shift JIS trail byte that looks like a lead, whole", 932, "889f889f41", 4, 4},
        {"Shift JIS lead before a blank stands alone", 932, "812041", 1, 1},
        {"GBK pair", 936, "c4e3c4e3", 3, 2},
        {"Unified Hangul pair", 949, "bec8b3e7", 1, 0},
        {"Unified Hangul after ASCII", 949, "41bec8", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterBoundary(hex(c.bytes), c.limit, c.codePage), c.expected);
    }
}

/// Every cut of `text` in `codePage`, checked against the converter: the cut falls at the
/// last end of a whole character at or before the limit, as the converter counts characters.
void expectEveryCutAgreesWithTheConverter(const QString& text, std::uint32_t codePage)
{
    const QByteArray bytes = fromWide(text, codePage);
    ASSERT_EQ(toWide(bytes, codePage), text) << "the sample must survive the code page";
    // Offset 0 is an end too, the answer while the first character does not fit.
    std::vector<std::size_t> ends{0};
    // toUcs4 joins surrogate pairs, so 🎉 is encoded as one character of four UTF-8 bytes and not
    // as two halves.
    for (const char32_t point : text.toUcs4()) {
        ends.push_back(ends.back() + static_cast<std::size_t>(
                                         fromWide(QString::fromUcs4(&point, 1), codePage).size()));
    }
    ASSERT_EQ(ends.back(), static_cast<std::size_t>(bytes.size()));
    std::size_t expected = 0;
    for (std::size_t limit = 0; limit <= static_cast<std::size_t>(bytes.size()); ++limit) {
        // expected moves forward along with limit and never back. For hé in UTF-8 the ends are 0,
        // 1 and 3: limit 2 stays on 1, limit 3 steps to 3.
        while (expected + 1 < ends.size() && ends[expected + 1] <= limit) {
            ++expected;
        }
        const std::size_t cut = characterBoundary(bytes, limit, codePage);
        ASSERT_EQ(cut, ends[expected]) << "limit " << limit;
        EXPECT_FALSE(
            toWide(bytes.first(static_cast<qsizetype>(cut)), codePage).contains(QChar(0xFFFD)));
    }
}

TEST(CharacterBoundary, EveryCutOfEveryMultibytePageAgreesWithTheConverter)
{
    struct Sample {
        std::uint32_t codePage;
        const char16_t* text;
    };
    const Sample samples[] = {
        {65001, u"héllo 🎉 мир 中文 ok"}, {932, u"こんにちは、ｱｲ世界 ok 亜亜"},
        {936, u"你好，世界 ok 中文"},    {949, u"안녕하세요 ok 세계"},
        {1251, u"Привет, мир"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.codePage);
        // A failed ASSERT returns from the helper alone, so the other samples still run.
        expectEveryCutAgreesWithTheConverter(QString::fromUtf16(s.text), s.codePage);
    }
}

TEST(CharacterBoundary, AMultibyteLocaleIsCutAsItsConverterReadsIt)
{
    // Big5 is not in the table: it can only come as the locale's codeset, through 0 or any
    // number outside the table (950 among them).
    const BuiltLocale locale("zh_TW", "BIG5", "zh_TW.BIG5");
    if (!locale.active()) {
        GTEST_SKIP() << "a Big5 locale cannot be built here";
    }
    EXPECT_EQ(ruleOf(0).form, ByteForm::Locale);
    EXPECT_EQ(ruleOf(950).form, ByteForm::Locale);
    EXPECT_STREQ(ruleOf(950).iconvName, "BIG5");
    // 許 is B3 5C: its trail byte is a backslash.
    const QString text = QStringLiteral("中文 許功蓋 ok 許");
    expectEveryCutAgreesWithTheConverter(text, 0);
    expectEveryCutAgreesWithTheConverter(text, 950);
    // Limit 3 parts the second b3 from its 5c, so the cut goes back to 2.
    EXPECT_EQ(characterBoundary(hex("b35cb35c"), 3, 0), 2u);
}

} // namespace
} // namespace tavlo::codepage
