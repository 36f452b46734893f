/*
 * Builds a form for one server entry at a time and edits private copies of the entries, so nothing
 * reaches Settings before store() runs. load() fills the copies and picks the entry to show;
 * m_shown then says which copy the widgets stand for. Switching entries goes through
 * chooseEntry(), which must save the widgets into the old copy before it moves m_shown and refills
 * them. Passwords travel apart from the entries, as a typed text plus two flags, so that a stored
 * one need not be put into a field. store() saves the widgets once more and then merges the copies
 * into the settings.
 */
#include "settings/preferences/server_page.h"

#include "catalogue/catalogue.h"
#include "platform/codepage.h"
#include "settings/preferences/preference_fields.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

// Limits the length, not the value: 9999999999 can still be typed, so keepShownEntry() passes the
// text through prefs::portFromField.
constexpr int PortFieldDigits = 10;
/// Lines of the after-connect box shown without scrolling.
constexpr int AfterConnectVisibleLines = 4;

// Set as placeholder text, so it disappears as soon as the field holds a character.
const QString PasswordStoredHint = QStringLiteral("Stored; type a new one to replace it");

/// The "SASL login:" choices, by `SASL%i`.
constexpr int SaslChoices[] = {Msg::SaslNone, Msg::SaslPlain, Msg::SaslExternal};
// The row number in the list is itself the stored SASL value, so the table needs one row for each
// value from 0 to MaxSaslMechanism, in that order.
static_assert(std::size(SaslChoices) == MaxSaslMechanism + 1);

/// A password field that never shows what is stored.
QLineEdit* makeSecretEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(prefs::MaxFieldLength);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return edit;
}

} // namespace

// Creates the widgets from top to bottom. Lists are filled before their signals are connected,
// because adding the first item to an empty combo box already changes its current index and would
// run a handler while later widgets do not exist yet.
ServerPage::ServerPage(QWidget* parent) : PreferencesPage(parent)
{
    auto* layout = new QVBoxLayout(this);
    // Adds the caption alone; the caller places the control afterwards. The password needs this,
    // as its field shares a horizontal row with the Clear button.
    const auto addLabelled = [&](const QString& label, QWidget* control) {
        QLabel* caption = makeLabel(label);
        caption->setBuddy(control);
        layout->addWidget(caption);
    };

    m_servers = new QComboBox(this);
    m_servers->setObjectName(QStringLiteral("Servers"));
    addLabelled(QStringLiteral("Server:"), m_servers);
    layout->addWidget(m_servers);

    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("Address"));
    m_address->setMaxLength(prefs::MaxFieldLength);
    addLabelled(QStringLiteral("Address:"), m_address);
    layout->addWidget(m_address);

    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("Port"));
    // The pattern also accepts an empty text, so the port field can be left blank.
    m_port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_port->setMaxLength(PortFieldDigits);
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    addLabelled(QStringLiteral("Port:"), m_port);
    layout->addWidget(m_port);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(prefs::MaxFieldLength);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText);
    m_clearPassword = new QToolButton(this);
    m_clearPassword->setObjectName(QStringLiteral("ClearPassword"));
    m_clearPassword->setText(QStringLiteral("Clear"));
    addLabelled(QStringLiteral("Password:"), m_password);
    auto* passwordLine = new QHBoxLayout;
    passwordLine->addWidget(m_password, 1);
    passwordLine->addWidget(m_clearPassword);
    layout->addLayout(passwordLine);
    // Records the wish to clear in the shown entry's PasswordEdit; the settings keep their
    // password until store(). The state is refreshed by hand because clear() on the field emits
    // textChanged but not textEdited.
    connect(m_clearPassword, &QToolButton::clicked, this, [this] {
        PasswordEdit& edit = m_passwords[static_cast<std::size_t>(m_shown)];
        edit.clear = true;
        edit.stored = false;
        edit.typed.clear();
        m_password->clear();
        showPasswordState();
    });
    // textEdited fires for the user's typing and not for setText(), so showEntry() has to call
    // showPasswordState() itself.
    connect(m_password, &QLineEdit::textEdited, this, [this] { showPasswordState(); });

    m_codePage = new QComboBox(this);
    m_codePage->setObjectName(QStringLiteral("CodePage"));
    // Rows must stay in the order of CodePageRows, since showEntry() selects by the row that
    // prefs::codePageRowOf returns. The page number goes along as item data for reading the choice
    // back.
    for (const prefs::CodePageRow& row : prefs::CodePageRows) {
        m_codePage->addItem(catalogue::text(row.text), row.codePage);
    }
    addLabelled(QStringLiteral("Codepage:"), m_codePage);
    layout->addWidget(m_codePage);

    // Only an entry on UTF-8 needs a second page; any other reads what is not UTF-8 with its own.
    m_fallbackCodePage = new QComboBox(this);
    m_fallbackCodePage->setObjectName(QStringLiteral("FallbackCodePage"));
    // This list leaves rows out, so its row numbers differ from those of CodePageRows and an
    // entry's page has to be looked up with findData().
    for (const prefs::CodePageRow& row : prefs::CodePageRows) {
        if (codepage::isFallbackCodePage(row.codePage)) {
            m_fallbackCodePage->addItem(catalogue::text(row.text), row.codePage);
        }
    }
    m_fallbackLabel = makeLabel(QStringLiteral("Text not in UTF-8 read as:"));
    m_fallbackLabel->setBuddy(m_fallbackCodePage);
    layout->addWidget(m_fallbackLabel);
    layout->addWidget(m_fallbackCodePage);
    connect(m_codePage, &QComboBox::currentIndexChanged, this, [this] { showFallbackIfUsed(); });

    m_tls = new QCheckBox(QStringLiteral("Require encrypted connection (TLS/SSL)"), this);
    m_tls->setObjectName(QStringLiteral("SSL"));
    layout->addWidget(m_tls);

    m_sasl = new QComboBox(this);
    m_sasl->setObjectName(QStringLiteral("SASL"));
    for (const int choice : SaslChoices) {
        m_sasl->addItem(catalogue::text(choice));
    }
    addLabelled(QStringLiteral("SASL login:"), m_sasl);
    layout->addWidget(m_sasl);
    m_saslUser = new QLineEdit(this);
    m_saslUser->setObjectName(QStringLiteral("SASLUser"));
    m_saslUser->setMaxLength(prefs::MaxFieldLength);
    m_saslUserLabel = makeLabel(QStringLiteral("SASL account:"));
    m_saslUserLabel->setBuddy(m_saslUser);
    layout->addWidget(m_saslUserLabel);
    layout->addWidget(m_saslUser);
    m_saslPassword = makeSecretEdit(this, QStringLiteral("SASLPwd"));
    m_clearSaslPassword = new QToolButton(this);
    m_clearSaslPassword->setObjectName(QStringLiteral("ClearSASLPwd"));
    m_clearSaslPassword->setText(QStringLiteral("Clear"));
    m_saslPasswordLabel = makeLabel(QStringLiteral("SASL password:"));
    m_saslPasswordLabel->setBuddy(m_saslPassword);
    layout->addWidget(m_saslPasswordLabel);
    auto* saslPasswordLine = new QHBoxLayout;
    saslPasswordLine->addWidget(m_saslPassword, 1);
    saslPasswordLine->addWidget(m_clearSaslPassword);
    layout->addLayout(saslPasswordLine);
    // Works like the other Clear button, but on the SASL password of the shown entry.
    connect(m_clearSaslPassword, &QToolButton::clicked, this, [this] {
        PasswordEdit& edit = m_saslPasswords[static_cast<std::size_t>(m_shown)];
        edit.clear = true;
        edit.stored = false;
        edit.typed.clear();
        m_saslPassword->clear();
        showPasswordState();
    });
    connect(m_saslPassword, &QLineEdit::textEdited, this, [this] { showPasswordState(); });
    m_clientCert = new QLineEdit(this);
    m_clientCert->setObjectName(QStringLiteral("ClientCert"));
    m_clientCert->setMaxLength(prefs::MaxFieldLength);
    m_clientCert->setPlaceholderText(QStringLiteral("A PEM file with the certificate and its key"));
    addLabelled(QStringLiteral("Client certificate file:"), m_clientCert);
    layout->addWidget(m_clientCert);
    m_saslRequired = new QCheckBox(QStringLiteral("Disconnect when the SASL login fails"), this);
    m_saslRequired->setObjectName(QStringLiteral("SASLRequired"));
    layout->addWidget(m_saslRequired);
    m_saslNoTls = new QCheckBox(
        QStringLiteral("Allow the SASL password without TLS (a bouncer on this machine)"), this);
    m_saslNoTls->setObjectName(QStringLiteral("SASLNoTLS"));
    layout->addWidget(m_saslNoTls);
    // Connected after all the widgets that showSaslFields() touches have been made.
    connect(m_sasl, &QComboBox::currentIndexChanged, this, [this] { showSaslFields(); });

    m_afterConnect = new QPlainTextEdit(this);
    m_afterConnect->setObjectName(QStringLiteral("AfterConnect"));
    m_afterConnect->setTabChangesFocus(true);
    m_afterConnect->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four text lines, the frame above and below, and 8 pixels to spare: with a line spacing of 16
    // and a frame of 1 that is 64 + 2 + 8 = 74.
    m_afterConnect->setFixedHeight(m_afterConnect->fontMetrics().lineSpacing() *
                                       AfterConnectVisibleLines +
                                   2 * m_afterConnect->frameWidth() + 8);
    addLabelled(QStringLiteral("Execute after connect:"), m_afterConnect);
    layout->addWidget(m_afterConnect);
    connect(m_afterConnect, &QPlainTextEdit::textChanged, this, [this] { limitAfterConnect(); });

    m_motd = new QCheckBox(QStringLiteral("Leave out the MOTD separator lines"), this);
    m_motd->setObjectName(QStringLiteral("MOTD"));
    layout->addWidget(m_motd);
    m_autoConnect = new QCheckBox(QStringLiteral("Connect at start"), this);
    m_autoConnect->setObjectName(QStringLiteral("AutoConnect"));
    layout->addWidget(m_autoConnect);
    layout->addStretch(1);

    // The list names each entry by its address as edited, so a renamed entry is found again.
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The item data is the entry's index. The list is still empty before the first load(), and
        // findData() then gives -1.
        if (const int row = m_servers->findData(m_shown); row >= 0) {
            m_servers->setItemText(row, text);
        }
    });
    // The row is -1 when the list has no current item, which names no entry.
    connect(m_servers, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0) {
            chooseEntry(m_servers->itemData(row).toInt());
        }
    });
}

// Starts the edit afresh: typed passwords and Clear marks from an earlier load are dropped along
// with the old copies.
void ServerPage::load(const Settings& settings)
{
    m_entries = settings.servers;
    for (int i = 0; i < ServerCount; ++i) {
        const ServerEntry& entry = m_entries[static_cast<std::size_t>(i)];
        // A password that could not be recovered counts as stored too, so the hint appears and
        // Clear is enabled for it.
        m_passwords[static_cast<std::size_t>(i)] =
            PasswordEdit{!entry.pwd.isEmpty() || !entry.unrecoveredPwd.isEmpty(), false, {}};
        m_saslPasswords[static_cast<std::size_t>(i)] = PasswordEdit{
            !entry.SASLPwd.isEmpty() || !entry.unrecoveredSASLPwd.isEmpty(), false, {}};
    }
    // A stored number outside the list falls back to the first entry: with five entries, 3 stays 3
    // and 7 becomes 0.
    m_shown = static_cast<int>(settings.aserv < ServerCount ? settings.aserv : 0);
    {
        // Without the block, adding the first item would make row 0 current and call
        // chooseEntry(0). With entry 2 to be shown, that would save the fields' old contents over
        // the freshly loaded copy of entry 2.
        const QSignalBlocker block(m_servers);
        m_servers->clear();
        for (int i = 0; i < ServerCount; ++i) {
            m_servers->addItem(m_entries[static_cast<std::size_t>(i)].Server, i);
        }
        m_servers->setCurrentIndex(m_shown);
    }
    showEntry(m_shown);
    // Remembered so that store() can tell a switch the user changed from one that changed in the
    // settings meanwhile.
    m_loadedMotd = settings.MOTD;
    m_loadedAutoConnect = settings.AutoConnect;
    m_motd->setChecked(settings.MOTD);
    m_autoConnect->setChecked(settings.AutoConnect);
}

// The order matters: keepShownEntry() writes to the entry m_shown names, so it runs before m_shown
// moves, while showEntry() needs the new value. An index out of range, or the one already shown,
// changes nothing.
void ServerPage::chooseEntry(int index)
{
    if (index < 0 || index >= ServerCount || index == m_shown) {
        return;
    }
    keepShownEntry();
    m_shown = index;
    // A choice made in the list has already moved it; a direct call moves it here, without setting
    // off the list's own handler.
    if (m_servers->currentIndex() != index) {
        const QSignalBlocker block(m_servers);
        m_servers->setCurrentIndex(index);
    }
    showEntry(index);
}

// Expects m_shown to equal `index` already: the address handler and showPasswordState() go by
// m_shown, and would otherwise rename the wrong list row or show another entry's password state.
void ServerPage::showEntry(int index)
{
    const ServerEntry& entry = m_entries[static_cast<std::size_t>(index)];
    m_address->setText(entry.Server);
    m_port->setText(QString::number(entry.Port));
    m_password->setText(m_passwords[static_cast<std::size_t>(index)].typed);
    showPasswordState();
    m_codePage->setCurrentIndex(prefs::codePageRowOf(entry.CodePage)); // -1: none selected
    m_fallbackCodePage->setCurrentIndex(
        m_fallbackCodePage->findData(codepage::checkedFallbackCodePage(entry.FallbackCodePage)));
    // Called directly because setCurrentIndex() emits nothing when the row stays the same, as
    // between two entries on one code page.
    showFallbackIfUsed();
    m_tls->setChecked(entry.SSL);
    // A value above MaxSaslMechanism shows as row 0, and keepShownEntry() then saves it as 0.
    m_sasl->setCurrentIndex(static_cast<int>(entry.SASL <= MaxSaslMechanism ? entry.SASL : 0));
    m_saslUser->setText(entry.SASLUser);
    m_saslPassword->setText(m_saslPasswords[static_cast<std::size_t>(index)].typed);
    m_clientCert->setText(entry.ClientCert);
    m_saslRequired->setChecked(entry.SASLRequired);
    m_saslNoTls->setChecked(entry.SASLNoTLS);
    // Repeated because the SASL field has now received this entry's text; the earlier call still
    // saw the previous entry's text there.
    showPasswordState();
    showSaslFields();
    // The signal is not blocked, so limitAfterConnect() checks the loaded text as well.
    m_afterConnect->setPlainText(prefs::afterConnectForEdit(entry.jcmd));
}

// The reverse of showEntry(), into the copy that m_shown names. Of the passwords it saves just the
// typed text; the `stored` and `clear` flags belong to load() and the Clear buttons.
void ServerPage::keepShownEntry()
{
    ServerEntry& entry = m_entries[static_cast<std::size_t>(m_shown)];
    // With no row selected, which is how an entry with an unlisted code page appears, the copy
    // keeps its number.
    if (const int row = m_codePage->currentIndex(); row >= 0) {
        entry.CodePage = m_codePage->itemData(row).toUInt();
    }
    // Read even while the list is hidden, so a fallback page survives a change of the main code
    // page away from UTF-8 and back.
    if (const int row = m_fallbackCodePage->currentIndex(); row >= 0) {
        entry.FallbackCodePage = m_fallbackCodePage->itemData(row).toUInt();
    }
    entry.Server = prefs::cutText(m_address->text(), prefs::MaxFieldLength);
    entry.Port = prefs::portFromField(m_port->text());
    entry.SSL = m_tls->isChecked();
    // Without the lower bound, a current index of -1 would turn into 4294967295 as an unsigned
    // number.
    entry.SASL = static_cast<std::uint32_t>(std::max(0, m_sasl->currentIndex()));
    entry.SASLUser = prefs::cutText(m_saslUser->text(), prefs::MaxFieldLength);
    entry.ClientCert = prefs::cutText(m_clientCert->text(), prefs::MaxFieldLength);
    entry.SASLRequired = m_saslRequired->isChecked();
    entry.SASLNoTLS = m_saslNoTls->isChecked();
    m_saslPasswords[static_cast<std::size_t>(m_shown)].typed = m_saslPassword->text();
    entry.jcmd = prefs::afterConnectForStore(m_afterConnect->toPlainText());
    m_passwords[static_cast<std::size_t>(m_shown)].typed = m_password->text();
}

void ServerPage::showFallbackIfUsed()
{
    const int row = m_codePage->currentIndex();
    const bool used = row >= 0 && codepage::ruleOf(m_codePage->itemData(row).toUInt()).form ==
                                      codepage::ByteForm::Utf8;
    m_fallbackLabel->setVisible(used);
    m_fallbackCodePage->setVisible(used);
}

// Looks at the fields' own text, as `typed` is not brought up to date until keepShownEntry() runs.
// Clear is enabled when there is something to remove, stored or just typed.
void ServerPage::showPasswordState()
{
    const PasswordEdit& edit = m_passwords[static_cast<std::size_t>(m_shown)];
    m_password->setPlaceholderText(edit.stored ? PasswordStoredHint : QString());
    m_clearPassword->setEnabled(edit.stored || !m_password->text().isEmpty());
    const PasswordEdit& sasl = m_saslPasswords[static_cast<std::size_t>(m_shown)];
    m_saslPassword->setPlaceholderText(sasl.stored ? PasswordStoredHint : QString());
    m_clearSaslPassword->setEnabled(sasl.stored || !m_saslPassword->text().isEmpty());
}

// Row 0 hides all of these, row 1 shows them all, and row 2 leaves just the switch for a failed
// login. Hidden fields keep their contents and are still saved.
void ServerPage::showSaslFields()
{
    const bool plain = m_sasl->currentIndex() == 1;
    const bool any = m_sasl->currentIndex() > 0;
    for (QWidget* w :
         {static_cast<QWidget*>(m_saslUserLabel), static_cast<QWidget*>(m_saslUser),
          static_cast<QWidget*>(m_saslPasswordLabel), static_cast<QWidget*>(m_saslPassword),
          static_cast<QWidget*>(m_clearSaslPassword), static_cast<QWidget*>(m_saslNoTls)}) {
        w->setVisible(plain);
    }
    m_saslRequired->setVisible(any);
}

// QPlainTextEdit has no maximum length of its own, so the text is checked after each change and
// cut when it is too long.
void ServerPage::limitAfterConnect()
{
    const QString text = m_afterConnect->toPlainText();
    // Each line end is stored as two characters.
    if (text.size() + text.count(u'\n') <= MaxAfterConnectLength) {
        return;
    }
    // Going through the stored form and back leaves in the box what store() would save.
    const QString cut = prefs::afterConnectForEdit(prefs::afterConnectForStore(text));
    // Taken before setPlainText(), which moves the cursor to the start. It is held within the cut
    // text because a position past the end is not accepted.
    const int position = std::min<int>(m_afterConnect->textCursor().position(), cut.size());
    // Replacing the text would otherwise emit textChanged and enter this function again.
    const QSignalBlocker block(m_afterConnect);
    m_afterConnect->setPlainText(cut);
    QTextCursor cursor = m_afterConnect->textCursor();
    cursor.setPosition(position);
    m_afterConnect->setTextCursor(cursor);
}

// Saves the shown fields first, or the last edits would be lost. Entries are then copied field by
// field, so whatever is not named here, such as an untouched password, stays as `settings` has it.
void ServerPage::store(Settings& settings)
{
    keepShownEntry();
    for (int i = 0; i < ServerCount; ++i) {
        const ServerEntry& edited = m_entries[static_cast<std::size_t>(i)];
        const PasswordEdit& password = m_passwords[static_cast<std::size_t>(i)];
        ServerEntry& entry = settings.servers[static_cast<std::size_t>(i)];
        entry.Server = edited.Server;
        entry.Port = edited.Port;
        entry.CodePage = edited.CodePage;
        entry.FallbackCodePage = edited.FallbackCodePage;
        entry.SSL = edited.SSL;
        entry.jcmd = edited.jcmd;
        entry.SASL = edited.SASL;
        entry.SASLUser = edited.SASLUser;
        entry.ClientCert = edited.ClientCert;
        entry.SASLRequired = edited.SASLRequired;
        entry.SASLNoTLS = edited.SASLNoTLS;
        const PasswordEdit& sasl = m_saslPasswords[static_cast<std::size_t>(i)];
        // Typed text is tested before the Clear mark, so pressing Clear and then typing a new
        // password stores the new one. Both branches also empty the unrecovered copy; left in
        // place, it would make the next load() report a stored password again.
        if (!sasl.typed.isEmpty()) {
            entry.SASLPwd = prefs::cutText(sasl.typed, prefs::MaxFieldLength);
            entry.unrecoveredSASLPwd.clear();
        } else if (sasl.clear) {
            entry.SASLPwd.clear();
            entry.unrecoveredSASLPwd.clear();
        }
        // An untouched password field keeps the stored password.
        if (!password.typed.isEmpty()) {
            entry.pwd = prefs::cutText(password.typed, prefs::MaxFieldLength);
            entry.unrecoveredPwd.clear();
        } else if (password.clear) {
            entry.pwd.clear();
            entry.unrecoveredPwd.clear();
        }
    }
    // The entry on view when the sheet is confirmed becomes the selected server.
    settings.aserv = static_cast<std::uint32_t>(m_shown);
    settings.serverPageIndex = m_shown;
    // Writes the box if the user changed it, or if the setting is still as loaded. Loaded off,
    // left off here and turned on elsewhere meanwhile: both tests fail and the setting stays on.
    if (m_motd->isChecked() != m_loadedMotd || settings.MOTD == m_loadedMotd) {
        settings.MOTD = m_motd->isChecked();
    }
    // The same rule as for MOTD: a change made elsewhere survives unless the user changed the box
    // too.
    if (m_autoConnect->isChecked() != m_loadedAutoConnect ||
        settings.AutoConnect == m_loadedAutoConnect) {
        settings.AutoConnect = m_autoConnect->isChecked();
    }
}

} // namespace tavlo
