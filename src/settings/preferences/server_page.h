#pragma once

// The Server page of the Preferences sheet: the five server entries, one shown at a time,
// and the connection switches. It edits copies of the entries; the settings change only
// when the sheet is confirmed. UI thread only.

#include "settings/preferences/preferences_page.h"
#include "settings/server_entry.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace tavlo {

class ServerPage final : public PreferencesPage {
    Q_OBJECT
public:
    explicit ServerPage(QWidget* parent = nullptr);

    void load(const Settings& settings) override;
    void store(Settings& settings) override;

    /// Shows entry `index` as the "Server:" list does when it is chosen there.
    void chooseEntry(int index);

private:
    /// What the password field holds for one entry. The stored password is never shown.
    struct PasswordEdit {
        bool stored = false; ///< the entry has a password (readable or not)
        bool clear = false;  ///< "Clear" was pressed
        QString typed;       ///< a new password, when one was typed
    };

    void showEntry(int index);
    void keepShownEntry();
    /// Shows the fallback list only while the chosen code page is UTF-8.
    void showFallbackIfUsed();
    void showPasswordState();
    /// The SASL fields follow the chosen login: the account and password only for PLAIN.
    void showSaslFields();
    void limitAfterConnect();

    QComboBox* m_servers;
    QLineEdit* m_address;
    QLineEdit* m_port;
    QLineEdit* m_password;
    QToolButton* m_clearPassword;
    QComboBox* m_codePage;
    QLabel* m_fallbackLabel;
    QComboBox* m_fallbackCodePage;
    QCheckBox* m_tls;
    QComboBox* m_sasl;
    QLineEdit* m_saslUser;
    QLabel* m_saslUserLabel;
    QLineEdit* m_saslPassword;
    QLabel* m_saslPasswordLabel;
    QToolButton* m_clearSaslPassword;
    QLineEdit* m_clientCert;
    QCheckBox* m_saslRequired;
    QCheckBox* m_saslNoTls;
    QPlainTextEdit* m_afterConnect;
    QCheckBox* m_motd;
    QCheckBox* m_autoConnect;

    std::array<ServerEntry, ServerCount> m_entries;
    std::array<PasswordEdit, ServerCount> m_passwords;
    std::array<PasswordEdit, ServerCount> m_saslPasswords;
    int m_shown = 0;
    bool m_loadedMotd = false;
    bool m_loadedAutoConnect = false;
};

} // namespace tavlo
