#pragma once

// The numbered catalogue of every user-visible text that is not part of a dialog or menu.

#include "catalogue/catalogue_ids.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace tavlo::catalogue {

/// Longest formatted result, in UTF-16 units.
inline constexpr qsizetype MaxFormattedLength = 1024;

/// One catalogue row.
struct Entry {
    std::uint16_t number;
    const char16_t* text;
};

/// Every row, in ascending number order.
std::span<const Entry> entries();

/// The text of `number`, or an empty string when the catalogue has no such entry.
QString text(int number);
bool contains(int number);

/// One typed argument of a format: "%s" takes a text, "%i" a number.
class Arg {
public:
    Arg(const QString& text) : m_text(text) {}
    Arg(QStringView text) : m_text(text.toString()) {}
    Arg(const char16_t* text) : m_text(QString::fromUtf16(text)) {}
    Arg(int number) : m_text(QString::number(number)) {}
    Arg(long long number) : m_text(QString::number(number)) {}
    Arg(unsigned number) : m_text(QString::number(number)) {}
    const QString& asText() const { return m_text; }

private:
    QString m_text;
};

/// Applies `arguments` in order to the "%s" and "%i" of `pattern` ("%%" is one "%"). A
/// placeholder without an argument yields nothing. The result is cut at
/// MaxFormattedLength units, never inside a surrogate pair.
QString formatPattern(QStringView pattern, std::initializer_list<Arg> arguments);

/// formatPattern() on the text of `number`; empty when the entry is missing.
QString format(int number, std::initializer_list<Arg> arguments);

} // namespace tavlo::catalogue
