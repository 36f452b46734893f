/*
 * Shows the first-start form and enables Connect only while the answers pass checkFirstStart().
 * Edits and the TLS switch lead to fieldsChanged(), which gathers the widgets' values through
 * choice() and checks them afresh. A change of network first goes through networkChosen(), which
 * shows or hides the fields for a server of one's own. takeChoice() hands the same choice to
 * applyFirstStart() and closes the sheet if it was taken.
 */
#include "dialogs/first_start_sheet.h"

#include "catalogue/catalogue.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

/// Where the list ends: "Another server" after the named networks.
constexpr int OwnServerRow = int(FirstStartNetworks.size());

/// What stops Connect, by problem.
int problemTextOf(FirstStartProblem problem)
{
    // With no default case, a compiler can warn when a new problem has no text here. The 0 for
    // None is not looked up, since fieldsChanged() tests for None first.
    switch (problem) {
    case FirstStartProblem::Nick:
        return Msg::FirstStartBadNick;
    case FirstStartProblem::Host:
        return Msg::FirstStartBadHost;
    case FirstStartProblem::Port:
        return Msg::FirstStartBadPort;
    case FirstStartProblem::None:
        break;
    }
    return 0;
}

} // namespace

FirstStartSheet::FirstStartSheet(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("firstStartSheet"));
    setWindowTitle(catalogue::text(Msg::FirstStartTitle));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(catalogue::text(Msg::FirstStartIntro), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_network = new QComboBox(this);
    m_network->setObjectName(QStringLiteral("firstStartNetwork"));
    // Rows follow the order of FirstStartNetworks, so a row number is also an index into it. The
    // user's own server is added after them and so gets row OwnServerRow.
    for (const FirstStartNetwork& network : FirstStartNetworks) {
        m_network->addItem(catalogue::text(network.name) + QStringLiteral(" (") +
                           QString::fromLatin1(network.host) + u')');
    }
    m_network->addItem(catalogue::text(Msg::FirstStartOwnServer));
    form->addRow(catalogue::text(Msg::FirstStartNetwork), m_network);

    m_hostLabel = new QLabel(catalogue::text(Msg::FirstStartServer), this);
    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("firstStartHost"));
    m_host->setPlaceholderText(QStringLiteral("irc.example.org"));
    form->addRow(m_hostLabel, m_host);
    m_portLabel = new QLabel(catalogue::text(Msg::FirstStartPort), this);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("firstStartPort"));
    // The validator still lets a five-digit number such as 70000 stand as unfinished input, so
    // checkFirstStart() tests the limit too.
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    form->addRow(m_portLabel, m_port);

    m_nick = new QLineEdit(settings.Nick, this);
    m_nick->setObjectName(QStringLiteral("firstStartNick"));
    // Also cuts a longer nick that came from the settings.
    m_nick->setMaxLength(30);
    form->addRow(catalogue::text(Msg::FirstStartNick), m_nick);

    m_tls = new QCheckBox(catalogue::text(Msg::FirstStartTls), this);
    m_tls->setObjectName(QStringLiteral("firstStartTls"));
    m_tls->setChecked(true);
    form->addRow(QString(), m_tls);

    m_channels = new QLineEdit(this);
    m_channels->setObjectName(QStringLiteral("firstStartChannels"));
    m_channels->setPlaceholderText(QStringLiteral("#tavlo, #linux"));
    form->addRow(catalogue::text(Msg::FirstStartChannels), m_channels);
    layout->addLayout(form);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("firstStartProblem"));
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    // The roles, not the captions, decide which signal the button box sends: accepted for this
    // button, rejected for the next.
    m_connect =
        buttons->addButton(catalogue::text(Msg::FirstStartConnect), QDialogButtonBox::AcceptRole);
    m_later =
        buttons->addButton(catalogue::text(Msg::FirstStartLater), QDialogButtonBox::RejectRole);
    m_connect->setDefault(true);
    layout->addWidget(buttons);

    // Connected only now because the slots read the fields and write to m_problem and m_connect,
    // which must exist by then. Filling the combo box earlier already changed its current index.
    connect(m_network, &QComboBox::currentIndexChanged, this, &FirstStartSheet::networkChosen);
    connect(m_tls, &QCheckBox::toggled, this, &FirstStartSheet::fieldsChanged);
    for (QLineEdit* edit : {m_host, m_port, m_nick, m_channels}) {
        connect(edit, &QLineEdit::textChanged, this, &FirstStartSheet::fieldsChanged);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &FirstStartSheet::takeChoice);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No signal has reached the slots yet, so this call sets the first state: hidden server
    // fields, port placeholder, message and Connect button.
    networkChosen();
    m_nick->setFocus();
}

FirstStartChoice FirstStartSheet::choice() const
{
    FirstStartChoice out;
    const int row = m_network->currentIndex();
    // With two listed networks, rows 0 and 1 are passed on as they are and row 2 becomes -1.
    out.network = row == OwnServerRow ? -1 : row;
    out.host = m_host->text();
    bool ok = false;
    const uint port = m_port->text().toUInt(&ok);
    // Empty text fails to convert and becomes 0, which stands for the default port.
    out.port = ok ? port : 0;
    // Trimmed here because isUsableNick() refuses blanks; the host is trimmed later, where it is
    // checked and stored.
    out.nick = m_nick->text().trimmed();
    out.tls = m_tls->isChecked();
    out.channels = m_channels->text();
    return out;
}

QString FirstStartSheet::problemText() const
{
    return m_problem->text();
}

void FirstStartSheet::networkChosen()
{
    const bool own = m_network->currentIndex() == OwnServerRow;
    // The labels are switched with their fields, or their captions would stay behind alone. The
    // casts give the list one element type.
    for (QWidget* field : {static_cast<QWidget*>(m_hostLabel), static_cast<QWidget*>(m_host),
                           static_cast<QWidget*>(m_portLabel), static_cast<QWidget*>(m_port)}) {
        // Hidden fields keep their text, so it is there again when the user returns to the last
        // row.
        field->setVisible(own);
    }
    if (own) {
        m_host->setFocus();
    }
    // Changing the network alters no text field, so the check has to be started here.
    fieldsChanged();
}

void FirstStartSheet::fieldsChanged()
{
    // An empty port takes the one that goes with the TLS switch.
    m_port->setPlaceholderText(QString::number(portFor(m_tls->isChecked())));
    const FirstStartProblem problem = checkFirstStart(choice());
    // A field the user has not reached yet is not scolded: only the nick starts filled in.
    const bool untouched = problem == FirstStartProblem::Host && m_host->text().isEmpty();
    m_problem->setText(problem == FirstStartProblem::None || untouched
                           ? QString()
                           : catalogue::text(problemTextOf(problem)));
    // Follows the problem itself, not the message: with an empty host no text is shown, yet
    // Connect stays disabled.
    m_connect->setEnabled(problem == FirstStartProblem::None);
}

void FirstStartSheet::takeChoice()
{
    // On false the settings are unchanged and the sheet stays open for another try.
    if (applyFirstStart(choice(), m_settings)) {
        accept();
    }
}

} // namespace tavlo
