#pragma once

// The sheet a first start shows over the window: a network (or a server of one's own), a
// nickname, TLS, the channels to join, and Connect. It fills in the settings on Connect and
// connects nothing itself; "Not now" leaves the settings as they are. UI thread only.

#include "dialogs/first_start.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavlo {

class Settings;

class FirstStartSheet final : public QDialog {
    Q_OBJECT
public:
    /// Starts from `settings`' nick; `settings` gets the choice on Connect.
    FirstStartSheet(Settings& settings, QWidget* parent = nullptr);

    /// What the fields say now.
    FirstStartChoice choice() const;

    QComboBox* networkBox() const { return m_network; }
    QLineEdit* hostEdit() const { return m_host; }
    QLineEdit* portEdit() const { return m_port; }
    QLineEdit* nickEdit() const { return m_nick; }
    QCheckBox* tlsBox() const { return m_tls; }
    QLineEdit* channelsEdit() const { return m_channels; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* laterButton() const { return m_later; }
    /// The line under the fields that says what stops Connect; empty when nothing does.
    QString problemText() const;

private:
    void networkChosen();
    void fieldsChanged();
    void takeChoice();

    Settings& m_settings;
    QComboBox* m_network = nullptr;
    QLabel* m_hostLabel = nullptr;
    QLineEdit* m_host = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_nick = nullptr;
    QCheckBox* m_tls = nullptr;
    QLineEdit* m_channels = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_later = nullptr;
};

} // namespace tavlo
