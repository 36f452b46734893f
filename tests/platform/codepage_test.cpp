/*
 * Converts between bytes and UTF-16 with toWide and fromWide and compares the results with byte
 * strings, most of them written out in hex. The Samples table drives the two-way, long-input and
 * thread tests; smaller tables inside the tests hold broken bytes and characters a code page
 * lacks. Code page 0 follows the process's current locale, so two tests switch that locale and put
 * the saved name back at the end. The ASCII test opens an iconv converter of its own, as a second
 * opinion on toWide.
 */
#include "platform/codepage.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavlo::codepage {
namespace {

QByteArray hex(const char* digits)
{
    // fromHex skips characters that are not hex digits, so a typo in a sample changes the bytes
    // without any error.
    return QByteArray::fromHex(digits);
}

// Expected bytes were made with an independent encoder (not iconv).
struct Sample {
    std::uint32_t codePage;
    const char16_t* text;
    const char* bytes; ///< hex
};

// Each number in TableCodePages other than 0 needs a row here, or the size check in the two-way
// test fails. The bytes must be the whole encoding of the text, as the long-input test multiplies
// their length.
constexpr Sample Samples[] = {
    {866, u"Привет, мир", "8fe0a8a2a5e22c20aca8e0"},
    {1251, u"Привет, мир", "cff0e8e2e5f22c20ece8f0"},
    {1252, u"Grüße, café €", "4772fcdf652c20636166e92080"},
    {1253, u"Καλημέρα, κόσμε", "cae1ebe7ecddf1e12c20eafcf3ece5"},
    {1254, u"Günaydın, şğİ", "47fc6e617964fd6e2c20fef0dd"},
    {1257, u"Labdien, ąčęėįšųūž", "4c61626469656e2c20e0e8e6ebe1f0f8fbfe"},
    {20866, u"Привет, мир", "f0d2c9d7c5d42c20cdc9d2"},
    {21866, u"Привіт, їжак ґ", "f0d2c9d7a6d42c20a7d6c1cb20ad"},
    {28592, u"Dzień dobry, łódź ő", "447a6965f120646f6272792c20b3f364bc20f5"},
    {28593, u"Ħal ġ ċ ż ğ ş", "a1616c20f520e520bf20bb20ba"},
    {28594, u"Ą ĸ Ŗ ŧ ū", "a120a220a320bc20fe"},
    {28595, u"Привет, мир", "bfe0d8d2d5e22c20dcd8e0"},
    {28597, u"Καλημέρα, κόσμε", "cae1ebe7ecddf1e12c20eafcf3ece5"},
    {932, u"こんにちは、世界", "82b182f182c982bf82cd814190a28a45"},
    {936, u"你好，世界", "c4e3bac3a3accac0bde7"},
    {949, u"안녕하세요", "bec8b3e7c7cfbcbcbfe4"},
    {65001, u"héllo 🎉 мир", "68c3a96c6c6f20f09f8e8920d0bcd0b8d180"},
};

TEST(Codepage, EveryRowOfTheTableHasAName)
{
    std::set<std::string> names;
    for (std::uint32_t cp : TableCodePages) {
        SCOPED_TRACE(cp);
        EXPECT_TRUE(isKnown(cp));
        ASSERT_NE(iconvName(cp), nullptr);
        // The name for 0 depends on the locale and may equal that of another row; it is left out
        // together with UTF-8, which is why 2 is taken off the expected size below.
        if (cp != 0 && cp != Utf8) {
            names.insert(iconvName(cp));
        }
    }
    EXPECT_EQ(names.size(), TableCodePages.size() - 2) << "two code pages share a converter";
    EXPECT_STREQ(iconvName(65001), "UTF-8");
    // Outside the table: the locale's, as for 0.
    EXPECT_STREQ(iconvName(12345), iconvName(0));
    EXPECT_FALSE(isKnown(1250));
}

TEST(Codepage, SampleOfEveryCodePageConvertsBothWays)
{
    // Row 0 is the locale's codeset; every other row has a sample here.
    ASSERT_EQ(std::size(Samples), TableCodePages.size() - 1);
    for (const Sample& s : Samples) {
        SCOPED_TRACE(s.codePage);
        const QString text = QString::fromUtf16(s.text);
        const QByteArray expected = hex(s.bytes);
        EXPECT_EQ(fromWide(text, s.codePage).toHex(), expected.toHex());
        EXPECT_EQ(toWide(expected, s.codePage), text);
        // Twice: the cached converter must start from a clean state.
        EXPECT_EQ(toWide(expected, s.codePage), text);
        EXPECT_EQ(fromWide(text, s.codePage), expected);
    }
}

TEST(Codepage, AsciiIsTheSameInEveryFixedCodePage)
{
    // Pure ASCII skips the converter; that is only right while iconv agrees byte for byte.
    QByteArray ascii(128, '\0');
    for (int i = 0; i < 128; ++i) {
        ascii[i] = static_cast<char>(i);
    }
    const QString wide = QString::fromLatin1(ascii);
    for (std::uint32_t cp : TableCodePages) {
        if (cp == 0) {
            continue;
        }
        SCOPED_TRACE(cp);
        // Going to iconv directly keeps the check independent of the ASCII shortcut. UTF-16LE,
        // with the byte order named, writes no byte order mark, so 128 characters should give 256
        // bytes.
        iconv_t in = iconv_open("UTF-16LE", iconvName(cp));
        ASSERT_NE(in, reinterpret_cast<iconv_t>(-1));
        QByteArray out(512, '\0');
        char* inPtr = ascii.data();
        std::size_t inLeft = static_cast<std::size_t>(ascii.size());
        char* outPtr = out.data();
        std::size_t outLeft = static_cast<std::size_t>(out.size());
        EXPECT_NE(iconv(in, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
        iconv_close(in);
        // iconv moves outPtr past what it wrote, so the difference is the number of bytes used out
        // of the 512.
        out.truncate(outPtr - out.data());
        const QString viaIconv(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
        EXPECT_EQ(viaIconv, wide);
        EXPECT_EQ(toWide(ascii, cp), wide);
        EXPECT_EQ(fromWide(wide, cp), ascii);
    }
}

TEST(Codepage, LocaleCodePageRoundTrips)
{
    // The é must exist in the locale's codeset for the text to come back; in the plain C locale it
    // does, as that one is taken as UTF-8.
    const QString text = QStringLiteral("plain ASCII and more: é");
    const QByteArray bytes = fromWide(text, 0);
    const char* codeset = nl_langinfo(CODESET);
    if (std::string(iconvName(0)) == "UTF-8") {
        EXPECT_EQ(bytes, text.toUtf8());
    }
    EXPECT_EQ(toWide(bytes, 0), text) << "codeset " << codeset;
}

TEST(Codepage, AsciiLocaleMeansUtf8)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_STREQ(iconvName(0), "UTF-8");
    EXPECT_EQ(toWide(QByteArray("caf\xc3\xa9"), 0), QStringLiteral("café"));
    EXPECT_EQ(fromWide(u"café", 0), QByteArray("caf\xc3\xa9"));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Codepage, LastCharacterHeldBackByTheConverterIsFlushed)
{
    // Some codesets keep a character back in case a combining mark follows; only the final
    // flush call gives it out. Such a codeset can only reach us as the locale's (code page 0).
    const QString folder = test::makeTempDir(QStringLiteral("locale"));
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("he_IL"), QStringLiteral("-f"),
                     QStringLiteral("CP1255"), folder + QStringLiteral("/he_IL.CP1255")});
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0) {
        GTEST_SKIP() << "localedef cannot build a CP1255 locale here";
    }
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // Must come before setlocale, which reads LOCPATH to find the folder just built.
    setenv("LOCPATH", QFile::encodeName(folder).constData(), 1);
    if (std::setlocale(LC_CTYPE, "he_IL.CP1255") == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "the CP1255 locale does not load";
    }
    EXPECT_STREQ(iconvName(0), "CP1255");
    // Alef, then the double vav that a point may follow: the one the converter holds back.
    EXPECT_EQ(toWide(hex("e0d4"), 0), QStringLiteral("\u05D0\u05F0"));
    EXPECT_EQ(toWide(hex("61d4"), 0), QStringLiteral("a\u05F0"));
    EXPECT_EQ(fromWide(u"\u05D0\u05F0", 0), hex("e0d4"));
    std::setlocale(LC_CTYPE, saved.c_str());
    unsetenv("LOCPATH");
    // The name for 0 has to follow the current locale; one remembered from the first lookup would
    // still be CP1255 here.
    EXPECT_STRNE(iconvName(0), "CP1255");
}

TEST(Codepage, NumberOutsideTheTableCountsAsLocale)
{
    const QByteArray bytes("caf\xc3\xa9 \xd0\xbc");
    for (std::uint32_t cp : {1u, 1250u, 65000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(cp);
        // Compared with the result for 0, not with fixed text, since the locale decides how these
        // bytes read.
        EXPECT_EQ(toWide(bytes, cp), toWide(bytes, 0));
        EXPECT_EQ(fromWide(u"café мир", cp), fromWide(u"café мир", 0));
    }
}

TEST(Codepage, InvalidBytesBecomeReplacementCharacters)
{
    struct Case {
        std::uint32_t codePage;
        const char* bytes; ///< hex
        const char16_t* expected;
    };
    // A bad byte costs one byte and gives one U+FFFD, after which reading goes on at the next
    // byte: in 8140ff41 the pair 8140 gives U+4E02, ff is replaced and 41 is still read as A.
    const Case cases[] = {
        {65001, "61ff62", u"a\uFFFDb"},
        {65001, "6162e282", u"ab\uFFFD\uFFFD"}, // each byte of a cut sequence
        {28593, "61a562", u"a\uFFFDb"},         // 0xA5 is unassigned in ISO 8859-3
        {1253, "78aa79", u"x\uFFFDy"},          // 0xAA is unassigned in 1253
        {932, "616282", u"ab\uFFFD"},           // lead byte without its trail
        {936, "8140ff41", u"\u4E02\uFFFDA"},    // valid pair, bad byte, then ASCII
        {949, "41c9", u"A\uFFFD"},
        {28597, "aeaeae2e", u"\uFFFD\uFFFD\uFFFD."}, // several in a row, each replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(toWide(hex(c.bytes), c.codePage), QString::fromUtf16(c.expected));
    }
}

TEST(Codepage, CutSequenceDoesNotLeakIntoTheNextCall)
{
    // The order of the calls matters: an 82 kept from the first one could be joined to the bytes
    // of the next, and the A or the こ would be lost.
    EXPECT_EQ(toWide(hex("82"), 932), QStringLiteral("\uFFFD"));
    EXPECT_EQ(toWide(hex("41"), 932), QStringLiteral("A"));
    EXPECT_EQ(toWide(hex("82b1"), 932), QStringLiteral("こ"));
}

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks)
{
    struct Case {
        std::uint32_t codePage;
        const char16_t* text;
        // Raw bytes, not hex as in the table of invalid input.
        const char* expected;
    };
    const Case cases[] = {
        {1252, u"Привет", "??????"}, {1251, u"a🎉b", "a?b"}, // a surrogate pair is one character
        {932, u"a한b", "a?b"},       {28597, u"Ωé", "\xd9?"},
        {20866, u"ї", "?"}, // only KOI8-U has it
        {21866, u"ї", "\xa7"},       {866, u"€ end", "? end"},
        {1257, u"x\u6F22", "x?"}, // unmappable last character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(fromWide(QString::fromUtf16(c.text), c.codePage), QByteArray(c.expected));
    }
}

TEST(Codepage, LoneSurrogatesAreReplaced)
{
    // The b keeps the two halves apart; side by side D800 and DC00 would form a valid pair, one
    // character instead of two broken ones.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
    for (std::uint32_t cp : {1251u, 932u, 28592u}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(fromWide(lone, cp), QByteArray("a?b?"));
    }
    // UTF-8 cannot hold them either; whatever stands in, nothing else is lost.
    const QByteArray utf8 = fromWide(lone, 65001);
    EXPECT_TRUE(utf8.startsWith('a'));
    EXPECT_TRUE(utf8.contains('b'));
    EXPECT_EQ(QString::fromUtf8(utf8).size(), 4);
}

TEST(Codepage, EmptyInputGivesEmptyOutput)
{
    for (std::uint32_t cp : TableCodePages) {
        SCOPED_TRACE(cp);
        EXPECT_TRUE(toWide(QByteArrayView(), cp).isEmpty());
        EXPECT_TRUE(fromWide(QStringView(), cp).isEmpty());
    }
}

TEST(Codepage, EmbeddedNulIsKept)
{
    // The length is given because the constructor would otherwise stop at the NUL and keep the a
    // alone.
    const QByteArray bytes("a\0b", 3);
    EXPECT_EQ(toWide(bytes, 1251).size(), 3);
    EXPECT_EQ(fromWide(toWide(bytes, 1251), 1251), bytes);
}

TEST(Codepage, LongInputIsNotCut)
{
    // Well past 64 KiB, with multi-unit characters straddling any buffer size.
    for (const Sample& s : Samples) {
        SCOPED_TRACE(s.codePage);
        const QString unit = QString::fromUtf16(s.text);
        QString text;
        while (text.size() < 70 * 1024) {
            text += unit;
        }
        const QByteArray bytes = fromWide(text, s.codePage);
        // text is a whole number of samples, so the division is exact. For 932, with 8 characters
        // in 16 bytes, the loop stops at 8960 repeats and 143360 bytes are expected.
        EXPECT_EQ(bytes.size(), hex(s.bytes).size() * (text.size() / unit.size()));
        EXPECT_TRUE(toWide(bytes, s.codePage) == text);
    }
}

TEST(Codepage, LongInvalidInputKeepsEveryCharacter)
{
    QByteArray bytes(100 * 1024, '\xa5'); // all unassigned in ISO 8859-3
    const QString text = toWide(bytes, 28593);
    // Equal size and an equal count of U+FFFD together mean that nothing else is in the text.
    ASSERT_EQ(text.size(), bytes.size());
    EXPECT_EQ(text.count(QChar(0xFFFD)), bytes.size());

    const QString wide(80 * 1024, QChar(0x4E2D)); // not in 1252
    EXPECT_EQ(fromWide(wide, 1252), QByteArray(wide.size(), '?'));
}

TEST(Codepage, ThreadsConvertAtTheSameTime)
{
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; failures can be a reference, as the
        // threads are joined before it goes out of scope.
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 300; ++round) {
                for (const Sample& s : Samples) {
                    const QString text = QString::fromUtf16(s.text);
                    if (toWide(hex(s.bytes), s.codePage) != text ||
                        fromWide(text, s.codePage) != hex(s.bytes)) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                }
            }
        });
    }
    // The counters may be read only after the joins, which put the increments before the check
    // below.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int f : failures) {
        EXPECT_EQ(f, 0);
    }
}

} // namespace
} // namespace tavlo::codepage
