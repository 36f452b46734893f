/*
 * Checks how IRC names are compared under the three case mappings. One table of name pairs is run
 * through sameName() and foldName(), for bytes and for text, so the two functions and their
 * overloads must agree. Further tests fix the folded spelling, go through all 256 byte values one
 * by one, and map the server's token value to a mapping.
 */
#include "irc/case_mapping.h"

#include "support/qstring_printer.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

// The order matters: the index into this array is also the index into NameCase::same.
constexpr CaseMapping Mappings[] = {CaseMapping::Rfc1459, CaseMapping::StrictRfc1459,
                                    CaseMapping::Ascii};

struct NameCase {
    const char* a;
    const char* b;
    bool same[3]; ///< rfc1459, strict-rfc1459, ascii
};

// The brackets and the backslash pair up under both rfc1459 forms, the tilde and caret only under
// the first, and ascii folds letters alone. The pairs next to those ranges catch a bound that is
// off by one.
constexpr NameCase NameCases[] = {
    {"#Channel", "#channel", {true, true, true}},
    {"NICK", "nick", {true, true, true}},
    {"[Guest]", "{guest}", {true, true, false}},
    {"a\\b", "A|B", {true, true, false}},
    {"x~y", "X^Y", {true, false, false}},
    {"~", "^", {true, false, false}},
    {"@", "`", {false, false, false}},    // the byte before 'A' and before 'a'
    {"_", "\x7f", {false, false, false}}, // after ']' and '}' and '~'
    {"nick", "nick_", {false, false, false}},
    {"", "", {true, true, true}},
    {"#caf\xc3\x89", "#caf\xc3\xa9", {false, false, false}}, // bytes above ASCII are exact
    {"#\xc4", "#\xe4", {false, false, false}},               // even where Latin-1 would pair them
};

TEST(CaseMapping, NamesAreTheSameAsTheServerSays)
{
    for (const NameCase& c : NameCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        for (std::size_t m = 0; m < std::size(Mappings); ++m) {
            SCOPED_TRACE(m);
            const CaseMapping mapping = Mappings[m];
            EXPECT_EQ(sameName(QByteArrayView(c.a), QByteArrayView(c.b), mapping), c.same[m]);
            // Swapped arguments must give the same answer, and so must comparing the folded names;
            // otherwise a lookup by folded key could disagree with a direct comparison.
            EXPECT_EQ(sameName(QByteArrayView(c.b), QByteArrayView(c.a), mapping), c.same[m]);
            EXPECT_EQ(foldName(QByteArrayView(c.a), mapping) ==
                          foldName(QByteArrayView(c.b), mapping),
                      c.same[m]);
            // The same names as text (read as Latin-1 so every byte is one unit).
            const QString a = QString::fromLatin1(c.a);
            const QString b = QString::fromLatin1(c.b);
            EXPECT_EQ(sameName(a, b, mapping), c.same[m]);
            EXPECT_EQ(foldName(a, mapping) == foldName(b, mapping), c.same[m]);
        }
    }
}

TEST(CaseMapping, FoldingGivesTheLowerTwin)
{
    // The same input under each mapping shows the differences: rfc1459 changes the brackets,
    // backslash and tilde, the strict form leaves the tilde, and ascii leaves all four.
    EXPECT_EQ(foldName(QByteArrayView("#Tavlo[DEV]\\~"), CaseMapping::Rfc1459),
              QByteArray("#tavlo{dev}|^"));
    EXPECT_EQ(foldName(QByteArrayView("#Tavlo[DEV]\\~"), CaseMapping::StrictRfc1459),
              QByteArray("#tavlo{dev}|~"));
    EXPECT_EQ(foldName(QByteArrayView("#Tavlo[DEV]\\~"), CaseMapping::Ascii),
              QByteArray("#tavlo[dev]\\~"));
    // Non-ASCII text is left as it is, whatever Unicode would fold.
    EXPECT_EQ(foldName(u"#ДИМА[x]", CaseMapping::Rfc1459), QStringLiteral("#ДИМА{x}"));
    EXPECT_EQ(foldName(u"ÉCOLE", CaseMapping::Ascii), QStringLiteral("École"));
    EXPECT_FALSE(sameName(u"Дима", u"дима", CaseMapping::Rfc1459));
}

TEST(CaseMapping, EveryByteFoldsAtMostOnceAndOnlyDownward)
{
    // Folding twice changes nothing, and nothing but the listed twins ever changes.
    for (const CaseMapping mapping : Mappings) {
        SCOPED_TRACE(static_cast<int>(mapping));
        int changed = 0;
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const char folded = foldCase(c, mapping);
            // A folded byte must be a fixed point, or folding a stored key again would yield a
            // different key.
            EXPECT_EQ(foldCase(folded, mapping), folded);
            if (folded != c) {
                ++changed;
                EXPECT_GE(b, 'A');
                EXPECT_LE(b, '~');
            }
            // The text overload must match the byte overload below 0x80 and leave the units from
            // 0x80 to 0xFF alone, even accented letters that have a lower case.
            EXPECT_EQ(foldCase(static_cast<char16_t>(b), mapping),
                      b < 0x80 ? static_cast<char16_t>(static_cast<unsigned char>(folded))
                               : static_cast<char16_t>(b));
        }
        // 26 letters, plus the two brackets and the backslash for 29, plus the tilde for 30.
        const int expected = mapping == CaseMapping::Rfc1459         ? 30
                             : mapping == CaseMapping::StrictRfc1459 ? 29
                                                                     : 26;
        EXPECT_EQ(changed, expected);
    }
}

// Names match without regard to case but otherwise exactly: `ascii ` with a trailing space is
// unknown. Unknown and empty values give Rfc1459, the same mapping as the default.
TEST(CaseMapping, TheValueOfThe005Token)
{
    struct Case {
        const char* value;
        CaseMapping mapping;
    };
    const Case cases[] = {
        {"rfc1459", CaseMapping::Rfc1459}, {"strict-rfc1459", CaseMapping::StrictRfc1459},
        {"ascii", CaseMapping::Ascii},     {"ASCII", CaseMapping::Ascii},
        {"rfc7613", CaseMapping::Ascii}, // never folds []\~ as rfc1459 does
        {"", CaseMapping::Rfc1459},        {"rfc1459-strict", CaseMapping::Rfc1459},
        {"ascii ", CaseMapping::Rfc1459},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(caseMappingNamed(QByteArrayView(c.value)), c.mapping);
    }
    EXPECT_EQ(DefaultCaseMapping, CaseMapping::Rfc1459);
    EXPECT_EQ(CaseMappingToken, QByteArrayView("CASEMAPPING"));
}

} // namespace
} // namespace tavlo
