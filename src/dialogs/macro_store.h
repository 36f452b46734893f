#pragma once

// The macros: snippets of text the user pastes into the input box. The list in memory, its
// stored form (value "macros", a string list) and the sorted list the Macros List dialog
// shows. Window-free; UI thread only.

#include <QString>
#include <QStringList>

namespace tavlo {

class RegistryKey;

/// Most macros a save keeps.
inline constexpr int MaxSavedMacros = 20;
/// Room of the stored form in characters: every macro with its NUL, then two more NULs.
inline constexpr int MacroBufferLength = 4096;
/// Longest text "Add to Macros" takes and "Paste" inserts.
inline constexpr int MaxMacroLength = 254;
/// Text of an item "Add" puts into the list.
inline constexpr char16_t NewMacroText[] = u"empty";

/// The macros held by the stored value: its first MacroBufferLength characters (each
/// stored text counting with its NUL), split at every NUL, empty pieces left out.
QStringList macrosFromStored(const QStringList& stored);
/// What a save keeps of `items` (in display order): the first MaxSavedMacros, each cut to
/// the room left so that the texts, their NULs and the two closing NULs never pass
/// MacroBufferLength; a text with no room left is dropped.
QStringList macrosForStore(const QStringList& items);

/// Reads "macros" (an empty list when missing or unreadable).
QStringList loadMacros(RegistryKey& key);
/// Writes macrosForStore(`items`) as "macros" and returns what was written.
QStringList saveMacros(RegistryKey& key, const QStringList& items);

/// "Add to Macros": appends the first MaxMacroLength characters of `text` unless it is
/// empty. True when something was added.
bool addMacro(QStringList& macros, const QString& text);

/// The dialog's list: kept sorted in ascending order, letters compared without regard to
/// case (as the list control sorts).
class MacroList {
public:
    explicit MacroList(const QStringList& macros = {});

    const QStringList& items() const { return m_items; }
    int count() const { return static_cast<int>(m_items.size()); }
    QString at(int row) const { return m_items.value(row); }

    /// Inserts `text` in its sorted place; returns its row.
    int insert(const QString& text);
    /// "Add": inserts NewMacroText; returns its row.
    int add() { return insert(QString::fromUtf16(NewMacroText)); }
    /// The end of a label edit of `row`: an empty text keeps the old one. Returns the row
    /// the item is at afterwards (it moves to its sorted place), -1 for a row out of range.
    int setText(int row, const QString& text);
    /// "Delete": removes `row`; false when out of range.
    bool remove(int row);

    /// True when `a` sorts before `b`.
    static bool lessThan(const QString& a, const QString& b);

private:
    QStringList m_items;
};

} // namespace tavlo
