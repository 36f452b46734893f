/*
 * Builds a page of controls from a table of rows and moves values between those controls and
 * Settings. The constructor makes one control per row and remembers it in m_fields, which the
 * other methods walk. load() fills each control and records both the setting's value and the text
 * the control shows for it; store() compares against both records to decide whether to write.
 * load() therefore has to run before store(): without it a check box or list would count as
 * changed and overwrite its setting.
 */
#include "settings/preferences/preferences_page.h"

#include "catalogue/catalogue.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

/// Longest text a digits-only field takes: one digit more than 2^32 - 1 has.
constexpr int NumberFieldDigits = 10;

// Gives a check box a text form, so that store() can detect a change in the same way for every
// kind of field.
QString switchText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

/// The "ff" row that names the family list's font.
constexpr int FaceFromFamilyList = 1;

/// The families a chat font can be made of (the font matcher's own aliases left out).
QStringList installedFamilies()
{
    QStringList out;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(family)) {
            out.append(family);
        }
    }
    return out;
}

} // namespace

// Starts from the label's own font and changes only the weight, so family and size still follow
// the application's style.
QLabel* PreferencesPage::makeLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Keeps the address of each row in m_fields and in the browse buttons' handlers, so the table
// behind `rows` must outlive the page.
FormPage::FormPage(std::span<const FieldRow> rows, QWidget* parent) : PreferencesPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    for (const FieldRow& row : rows) {
        const QString label = row.label ? QString::fromUtf16(row.label) : QString();
        // `control` is the widget that holds the value, `placed` the one that goes into the
        // layout. They differ only for path rows, where the edit sits in a box beside its button.
        QWidget* control = nullptr;
        QWidget* placed = nullptr;
        switch (row.kind) {
        case FieldKind::Switch:
            control = placed = new QCheckBox(label, this);
            break;
        case FieldKind::Text:
        case FieldKind::Number: {
            auto* edit = new QLineEdit(this);
            if (row.kind == FieldKind::Number) {
                // The pattern also accepts an empty field, which store() reads as 0. Ten digits
                // are enough for 4294967295; a larger entry such as 9999999999 can still be typed
                // and is read as 0 too.
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
                edit->setMaxLength(NumberFieldDigits);
                edit->setInputMethodHints(Qt::ImhDigitsOnly);
            } else {
                edit->setMaxLength(row.limit);
            }
            control = placed = edit;
            break;
        }
        case FieldKind::Choice: {
            auto* list = new QComboBox(this);
            // Items are added in the order of `choices`, because load() and store() use the item
            // index as the setting's value.
            for (const int text : row.choices) {
                list->addItem(catalogue::text(text));
            }
            control = placed = list;
            break;
        }
        case FieldKind::Offered: {
            auto* list = new QComboBox(this);
            // Must come before lineEdit() is used below: a combo box that is not editable has no
            // line edit and returns null.
            list->setEditable(true);
            for (const char16_t* offer : row.offers) {
                list->addItem(QString::fromUtf16(offer));
            }
            list->lineEdit()->setMaxLength(row.limit);
            control = placed = list;
            break;
        }
        case FieldKind::SoundFile:
        case FieldKind::Folder:
            placed = makePathControl(row, &control);
            break;
        case FieldKind::FontFamily: {
            auto* list = new QComboBox(this);
            list->addItems(installedFamilies());
            control = placed = list;
            break;
        }
        }
        control->setObjectName(QString::fromLatin1(row.name));
        // A check box already carries its label as its own text, and rows without a label get no
        // caption.
        if (row.kind != FieldKind::Switch && !label.isEmpty()) {
            QLabel* caption = makeLabel(label);
            caption->setBuddy(control);
            layout->addWidget(caption);
        }
        layout->addWidget(placed);
        m_fields.push_back(Field{&row, control, {}, {}, 0, false});
    }
    // Takes up the spare height, so the fields stay together at the top of a tall page.
    layout->addStretch(1);
    // Done after the loop, when the family list is in m_fields whatever the row order. The direct
    // call sets the first state, since no signal comes for the index the list already has. Pages
    // without an "ff" row skip this.
    if (auto* faces = qobject_cast<QComboBox*>(control("ff"))) {
        connect(faces, &QComboBox::currentIndexChanged, this, &FormPage::followFaceChoice);
        followFaceChoice();
    }
}

void FormPage::followFaceChoice()
{
    const auto* faces = qobject_cast<QComboBox*>(control("ff"));
    for (const Field& field : m_fields) {
        if (field.row->kind == FieldKind::FontFamily && faces != nullptr) {
            // Any other index disables the list, including -1 when the stored face is out of
            // range. load() needs no call of its own, as changing the face index emits the signal.
            field.control->setEnabled(faces->currentIndex() == FaceFromFamilyList);
        }
    }
}

QWidget* FormPage::makePathControl(const FieldRow& row, QWidget** edit)
{
    auto* box = new QWidget(this);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLineEdit(box);
    text->setMaxLength(row.limit);
    auto* button = new QToolButton(box);
    button->setText(QStringLiteral("..."));
    button->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Browse"));
    line->addWidget(text, 1);
    line->addWidget(button);
    // `row` refers to the table's element and not to a local, so the reference is still valid when
    // the button is clicked later.
    connect(button, &QToolButton::clicked, this, [this, &row, text] { browse(row, text); });
    *edit = text;
    return box;
}

// Opens the dialog without waiting for it, so it lives on the heap and deletes itself when closed.
// The chosen path only goes into the edit, where store() later sees it as a change by the user.
void FormPage::browse(const FieldRow& row, QWidget* edit)
{
    auto* text = static_cast<QLineEdit*>(edit);
    const QFileInfo current(text->text());
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Dialog"));
    if (row.kind == FieldKind::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (current.isDir()) {
            dialog->setDirectory(current.absoluteFilePath());
        }
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(prefs::qtFileFilter(catalogue::text(Msg::WaveFileFilter)));
        // Only the folder has to exist, so a sound file that was deleted still opens the dialog
        // where it used to be. An empty or relative path leaves the dialog's own starting folder.
        if (current.isAbsolute() && current.dir().exists()) {
            dialog->setDirectory(current.absolutePath());
        }
    }
    // Nothing is stored until the sheet is confirmed; a cancelled dialog changes nothing.
    connect(dialog, &QFileDialog::fileSelected, text,
            [text](const QString& path) { text->setText(path); });
    dialog->open();
}

// The common form in which load() and store() compare a control with its earlier state. A Choice
// is given as its index, "-1" without a selection. The default branch serves the kinds whose
// control is a line edit: Text, Number, SoundFile and Folder.
QString FormPage::controlText(const Field& field) const
{
    switch (field.row->kind) {
    case FieldKind::Switch:
        return switchText(static_cast<QCheckBox*>(field.control)->isChecked());
    case FieldKind::Choice:
        return QString::number(static_cast<QComboBox*>(field.control)->currentIndex());
    case FieldKind::FontFamily:
    case FieldKind::Offered:
        return static_cast<QComboBox*>(field.control)->currentText();
    default:
        return static_cast<QLineEdit*>(field.control)->text();
    }
}

void FormPage::load(const Settings& settings)
{
    for (Field& field : m_fields) {
        const FieldRow& row = *field.row;
        switch (row.kind) {
        case FieldKind::Switch:
            field.loadedOn = settings.*row.on;
            static_cast<QCheckBox*>(field.control)->setChecked(field.loadedOn);
            break;
        case FieldKind::Choice: {
            field.loadedNumber = settings.*row.number;
            auto* list = static_cast<QComboBox*>(field.control);
            // Compared as unsigned before the cast, so that a huge stored value cannot turn into a
            // negative or valid index. A stored 7 in a list of three selects nothing.
            list->setCurrentIndex(field.loadedNumber < std::uint32_t(list->count())
                                      ? static_cast<int>(field.loadedNumber)
                                      : -1);
            break;
        }
        case FieldKind::Number:
            field.loadedNumber = settings.*row.number;
            static_cast<QLineEdit*>(field.control)->setText(QString::number(field.loadedNumber));
            break;
        case FieldKind::FontFamily: {
            field.loadedText = settings.*row.text;
            // A family that is not installed (or none yet) shows the system's font, which is
            // what the view draws with then.
            auto* list = static_cast<QComboBox*>(field.control);
            // Matches the whole family name, case included, so a longer name that merely contains
            // it is not selected.
            int at =
                list->findText(field.loadedText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
            if (at < 0) {
                at = list->findText(
                    QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
            }
            // Still -1 if the system's family is not listed either; the text is then empty and
            // store() leaves the setting alone.
            list->setCurrentIndex(at);
            break;
        }
        case FieldKind::Offered:
            field.loadedText = settings.*row.text;
            static_cast<QComboBox*>(field.control)->setCurrentText(field.loadedText);
            break;
        default:
            field.loadedText = settings.*row.text;
            static_cast<QLineEdit*>(field.control)->setText(field.loadedText);
            break;
        }
        // Read back from the control, because it can differ from the setting: a long text is cut
        // by the edit, a missing font is replaced, an invalid index shows as "-1". Comparing with
        // the setting itself would take these for changes by the user.
        field.shownText = controlText(field);
    }
}

// For most kinds a field is written if the user changed it or if the setting still has its loaded
// value. If "ann" was loaded and the setting became "ann_" meanwhile, an untouched field keeps
// "ann_", while a typed "bob" replaces it. An edit that was changed and then changed back counts
// as untouched.
void FormPage::store(Settings& settings)
{
    for (const Field& field : m_fields) {
        const FieldRow& row = *field.row;
        const QString text = controlText(field);
        const bool untouched = text == field.shownText;
        switch (row.kind) {
        case FieldKind::Switch:
            if (!untouched || settings.*row.on == field.loadedOn) {
                settings.*row.on = static_cast<QCheckBox*>(field.control)->isChecked();
            }
            break;
        case FieldKind::Choice: {
            // A list without a selection keeps the value: an index out of the lists' range
            // must not reach the chat views.
            const int index = static_cast<QComboBox*>(field.control)->currentIndex();
            if (index >= 0 && (!untouched || settings.*row.number == field.loadedNumber)) {
                settings.*row.number = static_cast<std::uint32_t>(index);
            }
            break;
        }
        case FieldKind::Number:
            if (!untouched || settings.*row.number == field.loadedNumber) {
                const std::uint32_t value = prefs::parseUnsignedField(text);
                const auto most = static_cast<std::uint32_t>(row.limit);
                // With a limit of 100, 250 is stored as 100; with limit 0 the value is stored as
                // parsed. This also applies to an untouched field, so a larger value from the
                // settings is brought down when the page is stored.
                settings.*row.number = row.limit > 0 && value > most ? most : value;
            }
            break;
        case FieldKind::Folder:
            if (!untouched || settings.*row.text == field.loadedText) {
                // Cut first, then stripped, so a separator that ends up last because of the cut is
                // removed as well.
                settings.*row.text = prefs::logPathForStore(prefs::cutText(text, row.limit));
            }
            break;
        case FieldKind::FontFamily:
            // Only a choice the user made: the family shown for a missing one is a stand-in.
            if (!untouched && !text.isEmpty()) {
                settings.*row.text = prefs::cutText(text, row.limit);
            }
            break;
        default:
            if (!untouched || settings.*row.text == field.loadedText) {
                settings.*row.text = prefs::cutText(text, row.limit);
            }
            break;
        }
    }
}

// Compares the rows' names exactly, case included, and returns the first match, so names must be
// unique within a page. For a path row the result is the line edit, not the box around it.
QWidget* FormPage::control(const char* name) const
{
    for (const Field& field : m_fields) {
        if (qstrcmp(field.row->name, name) == 0) {
            return field.control;
        }
    }
    return nullptr;
}

} // namespace tavlo
