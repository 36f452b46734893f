#pragma once

// Names (nicks, channels) compared the way the server compares them: the CASEMAPPING of its
// 005 reply says which characters count as the upper-case twins of which. Plain values, any
// thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tavlo {

/// The case mappings a server may announce.
enum class CaseMapping {
    Rfc1459,       ///< A-Z and []\~ are the upper-case twins of a-z and {}|^
    StrictRfc1459, ///< A-Z and []\ are the twins of a-z and {}|; ~ and ^ differ
    Ascii,         ///< A-Z and a-z only
};

/// The 005 token that names the mapping.
inline constexpr QByteArrayView CaseMappingToken = "CASEMAPPING";
/// The mapping while the server names none.
inline constexpr CaseMapping DefaultCaseMapping = CaseMapping::Rfc1459;

/// The mapping a CASEMAPPING value names, ignoring ASCII case. "rfc7613" (Unicode names)
/// reads as Ascii, the part of it that byte names share; anything else unknown, and an empty
/// value, as DefaultCaseMapping.
CaseMapping caseMappingNamed(QByteArrayView value);

/// The lower-case twin of `c` under `mapping`, or `c` itself.
char foldCase(char c, CaseMapping mapping);
/// The same for a UTF-16 unit; nothing outside ASCII folds.
char16_t foldCase(char16_t c, CaseMapping mapping);

/// `name` with every character folded, for use as a key.
QByteArray foldName(QByteArrayView name, CaseMapping mapping);
/// `name` with every character folded, for use as a key.
QString foldName(QStringView name, CaseMapping mapping);

/// True when the server takes `a` and `b` for the same name.
bool sameName(QByteArrayView a, QByteArrayView b, CaseMapping mapping);
/// True when the server takes `a` and `b` for the same name.
bool sameName(QStringView a, QStringView b, CaseMapping mapping);

} // namespace tavlo
