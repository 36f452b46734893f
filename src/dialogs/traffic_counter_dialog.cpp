/*
 * Shows four counters as text in two groups of two and lets the user set them to zero. The labels
 * are created first and stored in m_fields by index; fill() then writes the texts from
 * trafficFields into them in the same order. Nothing updates them while traffic flows: fill() runs
 * once at opening and again after a reset.
 */
#include "dialogs/traffic_counter_dialog.h"

#include "catalogue/catalogue.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_ids.h"
#include "dialogs/traffic_figures.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlo {

TrafficCounterDialog::TrafficCounterDialog(TrafficCounters& counters, QWidget* parent)
    : QDialog(parent), m_counters(counters)
{
    setWindowTitle(QStringLiteral("Traffic Counter"));
    setObjectName(QStringLiteral("TrafficCounter"));
    auto* layout = new QVBoxLayout(this);

    // Builds one group from two neighbouring fields: `first` is the sent amount and `first` + 1
    // the received one. Starting at 0 and 2 thus covers indexes 0 to 3, in the order trafficFields
    // returns them.
    const auto group = [&](const QString& title, int first) {
        auto* box = new QGroupBox(title, this);
        auto* form = new QFormLayout(box);
        for (int i = first; i < first + 2; ++i) {
            auto* value = new QLabel(box);
            value->setObjectName(QStringLiteral("Field%1").arg(Dlg::TrafficFields[i]));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            form->addRow(i == first ? QStringLiteral("Send:") : QStringLiteral("Recv:"), value);
            m_fields[static_cast<std::size_t>(i)] = value;
        }
        layout->addWidget(box);
    };
    group(QStringLiteral("Current Session"), 0);
    group(QStringLiteral("Totals"), 2);
    layout->addStretch(1);

    // The soft keys: "Done" on the left, the menu's one command on the right.
    auto* keys = new QHBoxLayout;
    auto* done = new QPushButton(catalogue::text(Msg::Done), this);
    done->setObjectName(QStringLiteral("Done"));
    done->setDefault(true);
    auto* reset = new QPushButton(QStringLiteral("Reset Counters"), this);
    reset->setObjectName(QStringLiteral("ResetCounters"));
    // Keeps Enter on "Done" even when this button has the focus.
    reset->setAutoDefault(false);
    keys->addWidget(done);
    keys->addStretch(1);
    keys->addWidget(reset);
    layout->addLayout(keys);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(reset, &QPushButton::clicked, this, &TrafficCounterDialog::resetCounters);

    fill();
    fitDialogToOwner(*this, parent);
}

void TrafficCounterDialog::resetCounters()
{
    resetTrafficCounters(m_counters);
    // The labels hold copies of the figures, so they must be written again to show "0 bytes".
    fill();
}

QString TrafficCounterDialog::fieldText(int index) const
{
    // An index outside 0 to 3 gives an empty string.
    return index >= 0 && index < 4 ? m_fields[static_cast<std::size_t>(index)]->text() : QString();
}

void TrafficCounterDialog::fill()
{
    const std::array<QString, 4> texts = trafficFields(m_counters);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        m_fields[i]->setText(texts[i]);
    }
}

} // namespace tavlo
