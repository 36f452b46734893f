#include "dialogs/macro_store.h"

#include "settings/registry_key.h"
#include "settings/settings.h"

#include <algorithm>

namespace tavlo {

namespace {

constexpr QChar Nul = u'\0';
/// Room for the texts and their NULs, the two closing NULs kept free.
constexpr qsizetype TextRoom = MacroBufferLength - 2;

} // namespace

QStringList macrosFromStored(const QStringList& stored)
{
    QString buffer;
    for (const QString& text : stored) {
        buffer += text;
        buffer += Nul;
        if (buffer.size() >= MacroBufferLength) {
            break;
        }
    }
    buffer.truncate(MacroBufferLength);
    QStringList macros = buffer.split(Nul, Qt::SkipEmptyParts);
    return macros;
}

QStringList macrosForStore(const QStringList& items)
{
    QStringList kept;
    qsizetype used = 0;
    for (const QString& item : items) {
        if (kept.size() == MaxSavedMacros) {
            break;
        }
        // A NUL inside a text would split it into two macros at the next load.
        QString text = item.left(item.indexOf(Nul) < 0 ? item.size() : item.indexOf(Nul));
        const qsizetype room = TextRoom - used - 1; // its NUL always fits
        if (room <= 0) {
            break;
        }
        if (text.size() > room) {
            text.truncate(text[room - 1].isHighSurrogate() ? room - 1 : room);
        }
        if (text.isEmpty()) {
            continue;
        }
        used += text.size() + 1;
        kept.append(text);
    }
    return kept;
}

QStringList loadMacros(RegistryKey& key)
{
    return macrosFromStored(key.readMultiString(MacrosValue));
}

QStringList saveMacros(RegistryKey& key, const QStringList& items)
{
    const QStringList kept = macrosForStore(items);
    key.writeMultiString(MacrosValue, kept); // a failed write leaves the list in memory
    key.sync();
    return kept;
}

bool addMacro(QStringList& macros, const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    macros.append(text.left(MaxMacroLength));
    return true;
}

MacroList::MacroList(const QStringList& macros)
{
    for (const QString& text : macros) {
        insert(text);
    }
}

bool MacroList::lessThan(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

int MacroList::insert(const QString& text)
{
    // After its equals, so that items equal but for case keep the order they came in.
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), text, &MacroList::lessThan);
    const qsizetype row = at - m_items.begin();
    m_items.insert(row, text);
    return static_cast<int>(row);
}

int MacroList::setText(int row, const QString& text)
{
    if (row < 0 || row >= count()) {
        return -1;
    }
    if (text.isEmpty()) {
        return row;
    }
    m_items.removeAt(row);
    return insert(text);
}

bool MacroList::remove(int row)
{
    if (row < 0 || row >= count()) {
        return false;
    }
    m_items.removeAt(row);
    return true;
}

} // namespace tavlo
