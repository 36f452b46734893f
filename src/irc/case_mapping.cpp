/*
 * Folds and compares names through one 256-entry table per mapping, built at compile time from the
 * A-Z rule and a short list of extra twins. The byte functions look every byte up directly, while
 * the UTF-16 ones consult the table for ASCII units only. Folding never changes a name's length,
 * which lets comparison reject unequal sizes at once.
 */
#include "irc/case_mapping.h"

#include <array>
#include <cstddef>

namespace tavlo {

namespace {

/// The characters past 'Z' that each mapping folds, with their twins.
struct ExtraTwins {
    CaseMapping mapping;
    QByteArrayView upper;
    QByteArrayView lower;
};

constexpr ExtraTwins Extras[] = {
    {CaseMapping::Rfc1459, "[]\\~", "{}|^"},
    {CaseMapping::StrictRfc1459, "[]\\", "{}|"},
    {CaseMapping::Ascii, "", ""},
};
constexpr std::size_t MappingCount = std::size(Extras);

// tableOf() uses the enum value as an index, so a row out of order would fold by the wrong
// mapping, and twin strings of unequal length would be read past their end when the tables are
// built.
constexpr bool extrasFollowTheEnum()
{
    for (std::size_t i = 0; i < MappingCount; ++i) {
        if (static_cast<std::size_t>(Extras[i].mapping) != i ||
            Extras[i].upper.size() != Extras[i].lower.size()) {
            return false;
        }
    }
    return true;
}
static_assert(extrasFollowTheEnum(), "one row per mapping, in enum order, twins paired");

using FoldTable = std::array<unsigned char, 256>;

// Every byte starts as itself or its a-z twin, then the mapping's extras are written over that:
// '[' becomes '{' under Rfc1459 and stays '[' under Ascii.
constexpr std::array<FoldTable, MappingCount> makeFoldTables()
{
    std::array<FoldTable, MappingCount> tables{};
    for (std::size_t m = 0; m < MappingCount; ++m) {
        for (int c = 0; c < 256; ++c) {
            tables[m][static_cast<std::size_t>(c)] =
                static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        for (qsizetype i = 0; i < Extras[m].upper.size(); ++i) {
            tables[m][static_cast<unsigned char>(Extras[m].upper[i])] =
                static_cast<unsigned char>(Extras[m].lower[i]);
        }
    }
    return tables;
}

constexpr std::array<FoldTable, MappingCount> FoldTables = makeFoldTables();

const FoldTable& tableOf(CaseMapping mapping)
{
    const auto index = static_cast<std::size_t>(mapping);
    // A value outside the enum reads the default mapping's table instead of indexing past the last
    // one.
    return FoldTables[index < MappingCount ? index : static_cast<std::size_t>(DefaultCaseMapping)];
}

/// The names of the values, lower case.
struct NamedMapping {
    QByteArrayView name;
    CaseMapping mapping;
};

constexpr NamedMapping Names[] = {
    {"rfc1459", CaseMapping::Rfc1459},
    {"strict-rfc1459", CaseMapping::StrictRfc1459},
    {"ascii", CaseMapping::Ascii},
    {"rfc7613", CaseMapping::Ascii},
};

} // namespace

CaseMapping caseMappingNamed(QByteArrayView value)
{
    for (const NamedMapping& named : Names) {
        if (value.compare(named.name, Qt::CaseInsensitive) == 0) {
            return named.mapping;
        }
    }
    return DefaultCaseMapping;
}

char foldCase(char c, CaseMapping mapping)
{
    // Plain char may be signed, so a byte such as 0xE9 has to become 233 before it can be an
    // index.
    return static_cast<char>(tableOf(mapping)[static_cast<unsigned char>(c)]);
}

char16_t foldCase(char16_t c, CaseMapping mapping)
{
    // The test comes before the lookup because a UTF-16 unit can be far beyond the table's 256
    // entries.
    return c < 0x80 ? tableOf(mapping)[c] : c;
}

// "#Foo[1]" gives "#foo{1}" under Rfc1459 and "#foo[1]" under Ascii. Keys match only when both
// were folded with the same mapping, so a change of mapping calls for new keys.
QByteArray foldName(QByteArrayView name, CaseMapping mapping)
{
    const FoldTable& table = tableOf(mapping);
    QByteArray folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        folded[i] = static_cast<char>(table[static_cast<unsigned char>(name[i])]);
    }
    return folded;
}

QString foldName(QStringView name, CaseMapping mapping)
{
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        folded[i] = QChar(foldCase(name[i].unicode(), mapping));
    }
    return folded;
}

bool sameName(QByteArrayView a, QByteArrayView b, CaseMapping mapping)
{
    if (a.size() != b.size()) {
        return false;
    }
    const FoldTable& table = tableOf(mapping);
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (table[static_cast<unsigned char>(a[i])] != table[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

bool sameName(QStringView a, QStringView b, CaseMapping mapping)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldCase(a[i].unicode(), mapping) != foldCase(b[i].unicode(), mapping)) {
            return false;
        }
    }
    return true;
}

} // namespace tavlo
