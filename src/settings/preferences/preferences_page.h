#pragma once

// One page of the Preferences sheet, and the page built from a table of fields that four of
// the five pages are. A page loads its controls when it is first shown and stores them into
// the settings when the sheet is confirmed; a page never shown stores nothing. UI thread
// only.

#include "settings/preferences/preference_fields.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

class QLabel;

namespace tavlo {

class Settings;

/// A page of the sheet.
class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// Fills the controls from `settings`.
    virtual void load(const Settings& settings) = 0;
    /// Writes the controls into `settings`.
    virtual void store(Settings& settings) = 0;

protected:
    /// A label in the pages' bold face.
    QLabel* makeLabel(const QString& text);
};

/// What a table row edits.
enum class FieldKind {
    Text,      ///< one-line text, cut to the row's limit
    Number,    ///< digits only, read as an unsigned number
    Switch,    ///< check box
    Choice,    ///< drop-down list of catalogue texts; the row index is the value
    SoundFile, ///< file path with a "..." button for a wave file
    Folder,    ///< folder path with a "..." button; one trailing separator dropped
    /// drop-down list of the installed font families, the family name is the value; in use
    /// (and enabled) while the "ff" list on the same page says "The font chosen below"
    FontFamily,
    Offered, ///< one-line text with a drop-down of offered values (the text is the value)
};

/// One field of a table page.
struct FieldRow {
    FieldKind kind;
    const char16_t* label; ///< label, or the check box's text; null for none
    const char* name;      ///< object name of the control
    QString Settings::*text = nullptr;
    std::uint32_t Settings::*number = nullptr;
    bool Settings::*on = nullptr;
    int limit = prefs::MaxFieldLength; ///< a text's length; a Number's largest value (0: none)
    std::span<const int> choices = {};
    std::span<const char16_t* const> offers = {}; ///< the values an Offered field lists
};

/// A page laid out from FieldRows, labels above their controls.
///
/// A field the user left as it was shown does not overwrite a value that changed in the
/// settings meanwhile (the sheet is modal, but the server may confirm a new nick while it
/// is open); anything else is stored as the page shows it.
class FormPage : public PreferencesPage {
    Q_OBJECT
public:
    FormPage(std::span<const FieldRow> rows, QWidget* parent = nullptr);

    void load(const Settings& settings) override;
    void store(Settings& settings) override;

    /// The control of the row named `name`, or null.
    QWidget* control(const char* name) const;

private:
    struct Field {
        const FieldRow* row;
        QWidget* control;
        // As loaded from the settings, and as the control showed it then.
        QString loadedText;
        QString shownText;
        std::uint32_t loadedNumber = 0;
        bool loadedOn = false;
    };

    QWidget* makePathControl(const FieldRow& row, QWidget** edit);
    void browse(const FieldRow& row, QWidget* edit);
    QString controlText(const Field& field) const;
    /// The family list follows the face list: enabled only while that names it.
    void followFaceChoice();

    std::vector<Field> m_fields;
};

} // namespace tavlo
